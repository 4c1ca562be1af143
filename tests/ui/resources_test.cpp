// The module's compiled resources, byte for byte and parsed back, and the
// same bytes found through the platform's resource calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/ui/res_reader.h"
#include "ui/dialog_ids.h"
#include "win16/win16.h"
#include "win16/win16_module.h"

extern "C" const uint8_t zuz_test_resources[];
extern "C" const uint8_t zuz_test_resources_end[];

namespace {

using resread::Bytes;
using resread::Num;
using resread::Str;

Bytes Image() {
    return Bytes(zuz_test_resources, zuz_test_resources_end);
}

const resread::Entry& Find(const std::vector<resread::Entry>& entries, resread::Id type,
                           resread::Id name) {
    for (const resread::Entry& e : entries) {
        if (e.type == type && e.name == name)
            return e;
    }
    static const resread::Entry none;
    ADD_FAILURE() << "resource not found";
    return none;
}

class UiCompiledResources : public ::testing::Test {
protected:
    void SetUp() override {
        auto read = resread::ReadRes(Image());
        ASSERT_TRUE(read.has_value()) << "the .res image is malformed";
        entries = *read;
    }
    std::vector<resread::Entry> entries;
};

// Builds bytes from words and strings as the tables list them.
struct ByteList {
    Bytes b;
    ByteList& W(uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    ByteList& S(const char* s, size_t n) {
        b.insert(b.end(), s, s + n);
        return *this;
    }
    ByteList& Z(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

TEST_F(UiCompiledResources, HoldsExactlyTheFiveResources) {
    ASSERT_EQ(entries.size(), 5u);
    std::vector<std::pair<resread::Id, resread::Id>> ids;
    for (const auto& e : entries) ids.emplace_back(e.type, e.name);
    const std::vector<std::pair<resread::Id, resread::Id>> expected = {{Num(16), Num(1)},
                                                                       {Str("PIMI"), Num(1)},
                                                                       {Str("_QVRF"), Num(1)},
                                                                       {Num(5), Num(DLG_ABOUT)},
                                                                       {Num(5), Num(DLG_OPTIONS)}};
    EXPECT_EQ(ids, expected);
}

TEST_F(UiCompiledResources, PimiIsTheTabledBytes) {
    const Bytes expected = ByteList{}
                               .W(3)
                               .S("PhotoCD\0", 8)
                               .W(1)
                               .W(0)
                               .W(0)
                               .W(16)
                               .W(62)
                               .W(10)
                               .S("    ", 4)
                               .W(0)
                               .W(1)
                               .W(1)
                               .Z(6)
                               .W(1)
                               .W(0)
                               .W(3)
                               .Z(10)
                               .W(3)
                               .Z(12)
                               .W(3072)
                               .W(3072)
                               .S("PCD ", 4)
                               .S("ZURE", 4)
                               .S("PCD ", 4)
                               .Z(44)
                               .b;
    ASSERT_EQ(expected.size(), 128u);
    const Bytes& pimi = Find(entries, Str("PIMI"), Num(1)).data;
    EXPECT_EQ(pimi, expected);
    // Spot checks at the tabled offsets, in the table's own byte notation.
    ASSERT_EQ(pimi.size(), 128u);
    EXPECT_EQ(pimi[0x44], 0x00);
    EXPECT_EQ(pimi[0x45], 0x0C);
    EXPECT_EQ(pimi[0x12], 0x3E);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&pimi[0x48]), 12), "PCD ZUREPCD ");
}

TEST_F(UiCompiledResources, QvrfIsTheTabledBytes) {
    const Bytes expected = ByteList{}.W(3).S("PhotoCD\0", 8).Z(54).b;
    ASSERT_EQ(expected.size(), 64u);
    EXPECT_EQ(Find(entries, Str("_QVRF"), Num(1)).data, expected);
}

std::string Text(const Bytes& value) {
    // A string value ends with its zero, which its size counts.
    EXPECT_FALSE(value.empty());
    if (value.empty())
        return {};
    EXPECT_EQ(value.back(), 0) << "string value without its zero";
    return std::string(value.begin(), value.end() - 1);
}

TEST_F(UiCompiledResources, VersionResourceIsAStandardSixteenBitVersionInfo) {
    const Bytes& data = Find(entries, Num(16), Num(1)).data;
    ASSERT_EQ(data.size(), 432u);
    const resread::VersionBlock root = resread::ReadVersionBlock(data, 0);
    EXPECT_EQ(root.length, 432);
    EXPECT_EQ(root.key, "VS_VERSION_INFO");
    ASSERT_EQ(root.valueLength, 52);
    const Bytes& f = root.value;
    EXPECT_EQ(resread::U32(f, 0), 0xFEEF04BDu);  // signature
    EXPECT_EQ(resread::U32(f, 4), 0x00010000u);  // structure version 1.0
    // File and product version: 2, 80, 128, 0 in that order.
    for (size_t at : {8u, 16u}) {
        EXPECT_EQ(resread::U16(f, at + 2), 2);
        EXPECT_EQ(resread::U16(f, at), 80);
        EXPECT_EQ(resread::U16(f, at + 6), 128);
        EXPECT_EQ(resread::U16(f, at + 4), 0);
    }
    EXPECT_EQ(resread::U32(f, 24), 0x3Fu);        // flags mask
    EXPECT_EQ(resread::U32(f, 28), 3u);           // VS_FF_DEBUG | VS_FF_PRERELEASE
    EXPECT_EQ(resread::U32(f, 32), 0x00010001u);  // VOS_DOS_WINDOWS16
    EXPECT_EQ(resread::U32(f, 36), 2u);           // VFT_DLL
    EXPECT_EQ(resread::U32(f, 40), 0u);           // subtype
    EXPECT_EQ(resread::U32(f, 44), 0u);           // date
    EXPECT_EQ(resread::U32(f, 48), 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const resread::VersionBlock& strings = root.children[0];
    EXPECT_EQ(strings.key, "StringFileInfo");
    EXPECT_EQ(strings.valueLength, 0);
    ASSERT_EQ(strings.children.size(), 1u);
    const resread::VersionBlock& table = strings.children[0];
    EXPECT_EQ(table.key, "040904E4");
    std::vector<std::pair<std::string, std::string>> values;
    for (const resread::VersionBlock& v : table.children) {
        EXPECT_TRUE(v.children.empty());
        EXPECT_EQ(v.valueLength, v.value.size());
        values.emplace_back(v.key, Text(v.value));
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"CompanyName", "Taliscor Corporation"},
        {"FileDescription", "Quorvane Format Plugin"},
        {"FileVersion", "2.5"},
        {"InternalName", "PhotoCD"},
        {"LegalCopyright", "Copyright 1993-94 Taliscor Corp."},
        {"OriginalFilename", "ZUZEZAVU.QVR"},
        {"ProductName", "Taliscor Quorvane"},
        {"ProductVersion", "2.5"},
    };
    EXPECT_EQ(values, expected);

    const resread::VersionBlock& vars = root.children[1];
    EXPECT_EQ(vars.key, "VarFileInfo");
    ASSERT_EQ(vars.children.size(), 1u);
    EXPECT_EQ(vars.children[0].key, "Translation");
    ASSERT_EQ(vars.children[0].value.size(), 4u);
    EXPECT_EQ(resread::U16(vars.children[0].value, 0), 0x0409);
    EXPECT_EQ(resread::U16(vars.children[0].value, 2), 0x04E4);
}

constexpr uint32_t kChild = 0x40000000u | 0x10000000u;  // WS_CHILD | WS_VISIBLE
constexpr uint32_t kGroup = 0x00020000u, kTab = 0x00010000u;
constexpr uint32_t kGroupBox = 7, kRadio = 4, kDefPush = 1, kPush = 0, kLeft = 0, kCenter = 1;

TEST_F(UiCompiledResources, OptionsTemplateIsTheTabledDialog) {
    const Bytes& data = Find(entries, Num(5), Num(DLG_OPTIONS)).data;
    const resread::Dialog d = resread::ReadDialog(data);
    EXPECT_EQ(d.bytesUsed, data.size());
    EXPECT_EQ(d.style, 0x80000000u | 0x00C00000u | 0x80u | 0x40u);
    EXPECT_EQ(d.caption, "PhotoCD Options");
    EXPECT_EQ(d.points, 8);
    EXPECT_EQ(d.face, "Helv");
    EXPECT_EQ(d.menu, "");
    EXPECT_EQ(d.className, "");
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.cx, 130);
    EXPECT_EQ(d.cy, 142);
    const std::vector<resread::Control> expected = {
        {7, 3, 60, 52, ID_NO_CONTROL, kChild | kGroupBox | kGroup, "button", "Color Mode"},
        {14, 14, 50, 12, ID_GRAYSCALE, kChild | kRadio | kGroup | kTab, "button", "&Grayscale"},
        {14, 26, 50, 12, ID_RGB, kChild | kRadio, "button", "&RGB Color"},
        {14, 38, 50, 12, ID_LAB, kChild | kRadio, "button", "&Lab Color"},
        {7, 60, 116, 76, ID_NO_CONTROL, kChild | kGroupBox | kGroup, "button", "Resolution"},
        {14, 71, 45, 12, ID_RES_BASE16TH, kChild | kRadio | kGroup | kTab, "button", "BASE/16"},
        {14, 83, 45, 12, ID_RES_BASE4TH, kChild | kRadio, "button", "BASE/4"},
        {14, 95, 45, 12, ID_RES_BASE, kChild | kRadio, "button", "BASE"},
        {14, 107, 45, 12, ID_RES_4BASE, kChild | kRadio, "button", "BASE*4"},
        {14, 119, 45, 12, ID_RES_16BASE, kChild | kRadio, "button", "BASE*16"},
        {70, 74, 48, 8, ID_SIZE_BASE16TH, kChild | kLeft | kGroup, "static", "(128 x 192)"},
        {70, 86, 48, 8, ID_SIZE_BASE4TH, kChild | kLeft | kGroup, "static", "(256 x 384)"},
        {70, 98, 48, 8, ID_SIZE_BASE, kChild | kLeft | kGroup, "static", "(512 x 768)"},
        {70, 110, 48, 8, ID_SIZE_4BASE, kChild | kLeft | kGroup, "static", "(1024 x 1536)"},
        {70, 122, 48, 8, ID_SIZE_16BASE, kChild | kLeft | kGroup, "static", "(2048 x 3072)"},
        {1001, 1139, 128, 12, ID_NO_CONTROL, kChild | kCenter | kGroup, "static",
         "See Copyright Information in:"},
        {1001, 1151, 128, 12, ID_COPYRIGHT, kChild | kCenter | kGroup, "static",
         "(no copyright info given)"},
        {78, 7, 46, 14, IDOK, kChild | kDefPush | kGroup | kTab, "button", "OK"},
        {78, 28, 46, 14, IDCANCEL, kChild | kPush | kGroup | kTab, "button", "Cancel"},
    };
    ASSERT_EQ(d.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(d.controls[i], expected[i]) << "control #" << i + 1;
    }
}

TEST_F(UiCompiledResources, AboutTemplateIsTheTabledDialog) {
    const Bytes& data = Find(entries, Num(5), Num(DLG_ABOUT)).data;
    const resread::Dialog d = resread::ReadDialog(data);
    EXPECT_EQ(d.bytesUsed, data.size());
    EXPECT_EQ(d.style, 0x80000000u | 0x80u | 0x40u);
    EXPECT_EQ(d.caption, "");
    EXPECT_EQ(d.points, 8);
    EXPECT_EQ(d.face, "Helv");
    EXPECT_EQ(d.cx, 115);
    EXPECT_EQ(d.cy, 109);
    const uint32_t s = kChild | kGroup | kCenter;
    const std::vector<resread::Control> expected = {
        {5, 10, 105, 12, ID_NO_CONTROL, s, "static", "KODAK PhotoCD file reader"},
        {5, 25, 105, 12, ID_NO_CONTROL, s, "static", "Copyright 1993-94 Taliscor Corp."},
        {5, 40, 105, 12, ID_NO_CONTROL, s, "static", "2.5"},
        {5, 60, 105, 16, ID_NO_CONTROL, s, "static", "A plug-in image format module that reads"},
        {5, 80, 105, 12, ID_NO_CONTROL, s, "static", "KODAK Photo CD Images"},
        {5, 95, 105, 12, ID_TOOLBOX_VERSION, s, "static", "(Photo CD Toolbox ver. "},
    };
    ASSERT_EQ(d.controls.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(d.controls[i], expected[i]) << "control #" << i + 1;
    }
}

// The platform finds the same bytes through an instance handle.
TEST_F(UiCompiledResources, PlatformCallsDeliverTheSameBytes) {
    static const Win16ModuleTable table = {
        WIN16_MODULE_MAGIC,    0, 0, "RESTEST", "", nullptr, nullptr, zuz_test_resources,
        zuz_test_resources_end};
    const HINSTANCE instance = Win16AttachModule(&table);
    ASSERT_GE(instance, 32);
    struct Case {
        LPCSTR type;
        LPCSTR name;
        resread::Id wantType;
        resread::Id wantName;
    };
    const Case cases[] = {
        {"PIMI", MAKEINTRESOURCE(1), Str("PIMI"), Num(1)},
        {"pimi", "#1", Str("PIMI"), Num(1)},
        {"_QVRF", MAKEINTRESOURCE(1), Str("_QVRF"), Num(1)},
        {RT_VERSION, MAKEINTRESOURCE(1), Num(16), Num(1)},
        {RT_DIALOG, MAKEINTRESOURCE(DLG_ABOUT), Num(5), Num(DLG_ABOUT)},
        {RT_DIALOG, "#16001", Num(5), Num(DLG_OPTIONS)},
    };
    for (const Case& c : cases) {
        const HRSRC found = FindResource(instance, c.name, c.type);
        ASSERT_NE(found, 0);
        const Bytes& want = Find(entries, c.wantType, c.wantName).data;
        EXPECT_EQ(SizeofResource(instance, found), want.size());
        const HGLOBAL loaded = LoadResource(instance, found);
        const auto* bytes = static_cast<const uint8_t*>(LockResource(loaded));
        ASSERT_NE(bytes, nullptr);
        EXPECT_EQ(Bytes(bytes, bytes + want.size()), want);
        GlobalUnlock(loaded);
    }
    EXPECT_EQ(FindResource(instance, MAKEINTRESOURCE(2), "PIMI"), 0);
    EXPECT_EQ(FindResource(instance, MAKEINTRESOURCE(16002), RT_DIALOG), 0);
    EXPECT_EQ(FindResource(instance, MAKEINTRESOURCE(1), RT_DIALOG), 0);
    FreeLibrary(instance);
}

}  // namespace
