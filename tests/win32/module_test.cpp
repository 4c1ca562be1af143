// ZUZEZAVU.DLL as Windows loads it: its export table by name and by
// ordinal, its resources as windres compiled them from the script rc16
// compiles (the same bytes and templates), and the processor flags of the
// GetWinFlags shim.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/ui/res_reader.h"
#include "win16/win16.h"
#include "zuzezavu/zuzezavu.h"

namespace {

struct Export {
    const char* name;
    WORD ordinal;
};
const Export kExports[] = {
#include "zuzezavu_exports.inc"
};

using resread::Bytes;

class Module : public ::testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryA("ZUZEZAVU.DLL");
        ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override {
        if (module != nullptr)
            FreeLibrary(module);
    }
    // A resource's bytes through FindResource, LoadResource, LockResource.
    Bytes Resource(LPCSTR name, LPCSTR type) const {
        HRSRC found = FindResourceA(module, name, type);
        EXPECT_NE(found, nullptr) << "resource missing";
        if (found == nullptr)
            return {};
        const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, found)));
        return Bytes(data, data + SizeofResource(module, found));
    }
    HMODULE module = nullptr;
};

TEST_F(Module, EveryExportResolvesByNameToTheAddressOfItsOrdinal) {
    ASSERT_EQ(std::size(kExports), 33u);
    for (const Export& e : kExports) {
        const FARPROC byName = GetProcAddress(module, e.name);
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, GetProcAddress(module, MAKEINTRESOURCEA(e.ordinal))) << e.name;
    }
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(34)), nullptr);
    EXPECT_EQ(GetProcAddress(module, "LibMain"), nullptr);
    EXPECT_EQ(GetProcAddress(module, "DllMain"), nullptr);
}

TEST_F(Module, TheLoadedExportDirectoryHoldsExactlyTheDefinitionsNames) {
    const auto* base = reinterpret_cast<const uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    const auto* exports =
        reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    EXPECT_EQ(exports->Base, 1u);
    EXPECT_EQ(exports->NumberOfFunctions, 33u);
    ASSERT_EQ(exports->NumberOfNames, 33u);
    EXPECT_STREQ(reinterpret_cast<const char*>(base + exports->Name), "ZUZEZAVU.DLL");
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    for (const Export& e : kExports) {
        bool found = false;
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            if (std::string(reinterpret_cast<const char*>(base + names[i])) == e.name) {
                found = true;
                EXPECT_EQ(ordinals[i] + exports->Base, e.ordinal) << e.name;
            }
        }
        EXPECT_TRUE(found) << e.name;
    }
}

// The 16-bit .res image rc16 made from the same script (the Linux build's).
std::vector<resread::Entry> Rc16Resources() {
    const char* path = getenv("ZUZ_RC16_RES");
    EXPECT_NE(path, nullptr) << "ZUZ_RC16_RES names no file";
    std::vector<resread::Entry> none;
    if (path == nullptr)
        return none;
    FILE* f = fopen(path, "rb");
    EXPECT_NE(f, nullptr) << path;
    if (f == nullptr)
        return none;
    Bytes image;
    for (int c; (c = fgetc(f)) != EOF;) image.push_back(static_cast<uint8_t>(c));
    fclose(f);
    auto entries = resread::ReadRes(image);
    EXPECT_TRUE(entries.has_value()) << "malformed .res image";
    return entries.value_or(none);
}

Bytes Rc16(const resread::Id& type, uint16_t name) {
    for (const resread::Entry& e : Rc16Resources()) {
        if (e.type == type && e.name == resread::Num(name))
            return e.data;
    }
    ADD_FAILURE() << "rc16 made no such resource";
    return {};
}

TEST_F(Module, DescriptorResourcesAreRc16sBytes) {
    const Bytes pimi = Resource(MAKEINTRESOURCEA(1), "PIMI");
    EXPECT_EQ(pimi.size(), 128u);
    EXPECT_EQ(pimi, Rc16(resread::Str("PIMI"), 1));
    const Bytes qvrf = Resource(MAKEINTRESOURCEA(1), "_QVRF");
    EXPECT_EQ(qvrf.size(), 64u);
    EXPECT_EQ(qvrf, Rc16(resread::Str("_QVRF"), 1));
}

// Reads a Win32 DLGTEMPLATE (UTF-16 strings, aligned items) into the form
// of the 16-bit reader, to compare the two compilers' templates.
class Win32Template {
public:
    explicit Win32Template(const Bytes& b) : b_(b) {}
    resread::Dialog Read() {
        resread::Dialog d;
        d.style = U32();
        U32();  // extended style
        const uint16_t count = U16();
        d.x = S16(), d.y = S16(), d.cx = S16(), d.cy = S16();
        d.menu = SzOrOrd();
        d.className = SzOrOrd();
        d.caption = SzOrOrd();
        if (d.style & DS_SETFONT) {
            d.points = S16();
            d.face = SzOrOrd();
        }
        for (uint16_t i = 0; i < count; ++i) d.controls.push_back(Control());
        return d;
    }

private:
    resread::Control Control() {
        p_ = (p_ + 3) & ~size_t{3};
        resread::Control c{};
        c.style = U32();
        U32();
        c.x = S16(), c.y = S16(), c.cx = S16(), c.cy = S16();
        c.id = S16();
        // windres names the predefined classes ("STATIC") where rc16 gives
        // their numbers; Windows compares class names without case.
        c.className = SzOrOrd();
        for (char& ch : c.className) ch = static_cast<char>(std::tolower(ch));
        c.text = SzOrOrd();
        p_ += U16();  // creation data
        return c;
    }
    uint16_t U16() {
        const uint16_t v = resread::U16(b_, p_);
        p_ += 2;
        return v;
    }
    int16_t S16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() {
        const uint32_t v = resread::U32(b_, p_);
        p_ += 4;
        return v;
    }
    // A string, or 0xFFFF and an ordinal (predefined classes by name).
    std::string SzOrOrd() {
        std::string s;
        uint16_t c = U16();
        if (c == 0xFFFF) {
            static const char* const classes[] = {"button",  "edit",      "static",
                                                  "listbox", "scrollbar", "combobox"};
            const uint16_t atom = U16();
            return atom >= 0x80 && atom < 0x86 ? classes[atom - 0x80] : std::to_string(atom);
        }
        for (; c != 0; c = U16()) s += static_cast<char>(c);
        return s;
    }
    const Bytes& b_;
    size_t p_ = 0;
};

TEST_F(Module, DialogTemplatesAreRc16sTemplates) {
    for (uint16_t name : {16000, 16001}) {
        const resread::Dialog windows =
            Win32Template(Resource(MAKEINTRESOURCEA(name), RT_DIALOG)).Read();
        const resread::Dialog sixteen = resread::ReadDialog(Rc16(resread::Num(5), name));
        EXPECT_EQ(windows.style, sixteen.style) << name;
        EXPECT_EQ(windows.x, sixteen.x);
        EXPECT_EQ(windows.y, sixteen.y);
        EXPECT_EQ(windows.cx, sixteen.cx);
        EXPECT_EQ(windows.cy, sixteen.cy);
        EXPECT_EQ(windows.caption, sixteen.caption);
        EXPECT_EQ(windows.points, sixteen.points);
        EXPECT_EQ(windows.face, sixteen.face);
        ASSERT_EQ(windows.controls.size(), sixteen.controls.size()) << name;
        for (size_t i = 0; i < windows.controls.size(); ++i)
            EXPECT_EQ(windows.controls[i], sixteen.controls[i]) << name << " control " << i;
    }
}

// A string of the version resource's table 040904E4, through VerQueryValue.
std::string VersionString(const Bytes& info, const char* key) {
    Bytes copy = info;  // VerQueryValue may write into the block
    char* value = nullptr;
    UINT length = 0;
    const std::string path = std::string("\\StringFileInfo\\040904E4\\") + key;
    if (!VerQueryValueA(copy.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
        return "<missing>";
    return std::string(value);
}

TEST_F(Module, VersionResourceCarriesRc16sNumbersAndTexts) {
    const Bytes info = Resource(MAKEINTRESOURCEA(1), RT_VERSION);
    ASSERT_FALSE(info.empty());
    const resread::VersionBlock root = resread::ReadVersionBlock(Rc16(resread::Num(16), 1), 0);
    Bytes copy = info;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(copy.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, root.value.size());
    EXPECT_EQ(Bytes(reinterpret_cast<uint8_t*>(fixed), reinterpret_cast<uint8_t*>(fixed) + length),
              root.value);
    ASSERT_EQ(root.children.size(), 2u);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    const auto& table = root.children[0].children[0].children;
    EXPECT_EQ(table.size(), 8u);
    for (const resread::VersionBlock& v : table) {
        const std::string text(v.value.begin(), v.value.end() - 1);  // without its zero
        EXPECT_EQ(VersionString(info, v.key.c_str()), text) << v.key;
    }
}

// The one product on which the paths differ: negative, with a truncated
// magnitude of 2^45. The module asks for the processor once, on its first
// call, so the process's WIN16_CPU setting decides.
TEST_F(Module, FixmulTakesThePathOfTheProcessorReport) {
    using FixmulProc = int32_t (*)(int32_t, int32_t);
    const auto fixmul = reinterpret_cast<FixmulProc>(
        reinterpret_cast<void*>(GetProcAddress(module, MAKEINTRESOURCEA(12))));
    ASSERT_NE(fixmul, nullptr);
    const char* cpu = getenv("WIN16_CPU");
    const bool narrow = cpu != nullptr && std::string(cpu) == "286";
    EXPECT_EQ(static_cast<uint32_t>(fixmul(INT32_MIN, 0x40000000)), narrow ? 0u : 0x80000000u);
}

struct FlagsCase {
    const char* cpu;  // WIN16_CPU, or null for none
    DWORD flags;
};

class WinFlags : public ::testing::TestWithParam<FlagsCase> {};

TEST_P(WinFlags, ReportA486UnlessTold286) {
    _putenv((std::string("WIN16_CPU=") + (GetParam().cpu ? GetParam().cpu : "")).c_str());
    EXPECT_EQ(GetWinFlags(), GetParam().flags);
    _putenv("WIN16_CPU=");
}

INSTANTIATE_TEST_SUITE_P(
    Settings, WinFlags,
    ::testing::Values(FlagsCase{nullptr, WF_PMODE | WF_CPU486 | WF_ENHANCED | WF_80x87},
                      FlagsCase{"386", WF_PMODE | WF_CPU486 | WF_ENHANCED | WF_80x87},
                      FlagsCase{"286", WF_PMODE | WF_CPU286 | WF_STANDARD | WF_80x87}));

}  // namespace
