// FindResource, LoadResource, LockResource, SizeofResource, FreeResource
// over hand-made .res images.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "win16/win16.h"
#include "win16/win16_module.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One entry: type and name as 0xFF+number or a string, flags, size, data.
void AddId(Bytes* b, const char* name, uint16_t number) {
    // A null name selects the number form: 0xFF, then the number low byte first, so 10 becomes FF
    // 0A 00.
    if (name == nullptr) {
        b->insert(b->end(),
                  {0xFF, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)});
    } else {
        // The + 1 copies the terminating zero too; without it the string would run on into the
        // next field.
        b->insert(b->end(), name, name + std::strlen(name) + 1);
    }
}
// The default sizeField stands for the true length of data. Other values are written as they are,
// which lets a test declare a size its data does not have.
void AddEntry(Bytes* b, const char* type, uint16_t typeNumber, const char* name,
              uint16_t nameNumber, const Bytes& data, uint32_t sizeField = 0xFFFFFFFF) {
    AddId(b, type, typeNumber);
    AddId(b, name, nameNumber);
    b->insert(b->end(), {0x30, 0x00});
    const uint32_t size = sizeField == 0xFFFFFFFF ? static_cast<uint32_t>(data.size()) : sizeField;
    b->insert(b->end(), {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                         static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)});
    b->insert(b->end(), data.begin(), data.end());
}

// The image is a member because the table holds raw pointers into it, and its bytes must still be
// there when TearDown frees the module.
class Win16Resources16 : public ::testing::Test {
protected:
    HINSTANCE Attach(const Bytes& image) {
        // The copy comes before the table is filled, since assigning to the vector can move its
        // storage. Address checks must compare with image_, not with the test's local image.
        image_ = image;
        table_ = Win16ModuleTable{
            WIN16_MODULE_MAGIC,           0, 0, "RES", "", nullptr, nullptr, image_.data(),
            image_.data() + image_.size()};
        instance_ = Win16AttachModule(&table_);
        return instance_;
    }
    void TearDown() override {
        // instance_ stays 0 unless Attach ran, and a result below 32 is an error, not a handle. A
        // test that attaches modules itself must free them itself.
        if (instance_ >= 32)
            FreeLibrary(instance_);
    }
    // Copies the resource out but does not call FreeResource, so it stays loaded. A null lock
    // gives an empty vector, which no caller here expects, so a failed lookup shows as a mismatch.
    Bytes Read(HINSTANCE instance, HRSRC r) {
        const HGLOBAL g = LoadResource(instance, r);
        const auto* p = static_cast<const uint8_t*>(LockResource(g));
        if (p == nullptr)
            return {};
        Bytes out(p, p + SizeofResource(instance, r));
        GlobalUnlock(g);
        return out;
    }
    Bytes image_;
    Win16ModuleTable table_{};
    HINSTANCE instance_ = 0;
};

TEST_F(Win16Resources16, FindsByNumberStringAndHashNumber) {
    Bytes image;
    AddEntry(&image, nullptr, 10, nullptr, 1, {1, 2, 3});
    AddEntry(&image, "MyType", 0, "Name", 0, {4, 5});
    // With no data bytes, the next entry starts right after this header; finding number 7 below
    // shows that the search gets past it.
    AddEntry(&image, nullptr, 10, nullptr, 2, {});
    AddEntry(&image, "MYTYPE", 0, nullptr, 7, {6});
    const HINSTANCE h = Attach(image);
    ASSERT_GE(h, 32);
    EXPECT_EQ(Read(h, FindResource(h, MAKEINTRESOURCE(1), RT_RCDATA)), (Bytes{1, 2, 3}));
    // A leading # makes the string a decimal number, so this is the same lookup as the one above:
    // RT_RCDATA is 10.
    EXPECT_EQ(Read(h, FindResource(h, "#1", "#10")), (Bytes{1, 2, 3}));
    // Letter case does not count, in the type or in the name.
    EXPECT_EQ(Read(h, FindResource(h, "name", "mytype")), (Bytes{4, 5}));
    EXPECT_EQ(Read(h, FindResource(h, MAKEINTRESOURCE(7), "MyType")), (Bytes{6}));
    // An empty resource is still found: the handle is nonzero and only the size is 0, unlike a
    // missing entry.
    const HRSRC empty = FindResource(h, MAKEINTRESOURCE(2), RT_RCDATA);
    ASSERT_NE(empty, 0);
    EXPECT_EQ(SizeofResource(h, empty), 0u);
    // Not there: other number, other type, a string against a number.
    EXPECT_EQ(FindResource(h, MAKEINTRESOURCE(3), RT_RCDATA), 0);
    EXPECT_EQ(FindResource(h, MAKEINTRESOURCE(1), RT_DIALOG), 0);
    // Without the # the text "1" stays a string and does not match the number 1.
    EXPECT_EQ(FindResource(h, "1", RT_RCDATA), 0);
    // Names must match in full; a prefix of "Name" is not enough.
    EXPECT_EQ(FindResource(h, "Nam", "MyType"), 0);
    // A null name equals MAKEINTRESOURCE(0), and no entry has the number 0.
    EXPECT_EQ(FindResource(h, nullptr, RT_RCDATA), 0);
}

TEST_F(Win16Resources16, LoadedResourceIsTheModulesBytesUntilFreed) {
    Bytes image;
    AddEntry(&image, nullptr, 10, nullptr, 1, {9, 8, 7, 6});
    const HINSTANCE h = Attach(image);
    const HRSRC r = FindResource(h, MAKEINTRESOURCE(1), RT_RCDATA);
    EXPECT_EQ(FindResource(h, MAKEINTRESOURCE(1), RT_RCDATA), r);
    const HGLOBAL g = LoadResource(h, r);
    ASSERT_NE(g, 0);
    // Loads are not counted: the second gives the same handle, and the single FreeResource below
    // is enough to make it unusable.
    EXPECT_EQ(LoadResource(h, r), g);
    // The header takes 3 + 3 + 2 + 4 = 12 of the 16 bytes, so the data is the last four. The lock
    // points into the image itself, not at a copy.
    EXPECT_EQ(LockResource(g), image_.data() + (image.size() - 4));
    EXPECT_EQ(FreeResource(g), FALSE);  // zero: freed
    EXPECT_EQ(LockResource(g), nullptr);
    EXPECT_NE(FreeResource(g), FALSE);  // already freed
    // Freeing the loaded data leaves the HRSRC valid, so it can be loaded again without another
    // find.
    const HGLOBAL again = LoadResource(h, r);
    EXPECT_EQ(static_cast<uint8_t*>(LockResource(again))[0], 9);
    // Not a global memory handle: GlobalLock does not take it.
    EXPECT_EQ(GlobalLock(again), nullptr);
}

TEST_F(Win16Resources16, WrongInstanceOrHandleFindsNothing) {
    Bytes image;
    AddEntry(&image, nullptr, 10, nullptr, 1, {1});
    const HINSTANCE h = Attach(image);
    const HRSRC r = FindResource(h, MAKEINTRESOURCE(1), RT_RCDATA);
    // An HRSRC counts only together with the instance it was found in.
    EXPECT_EQ(LoadResource(h + 4, r), 0);
    EXPECT_EQ(SizeofResource(h + 4, r), 0u);
    EXPECT_EQ(LoadResource(h, 0x7FFC), 0);
    EXPECT_EQ(LockResource(0), nullptr);
    EXPECT_EQ(FindResource(0x0123, MAKEINTRESOURCE(1), RT_RCDATA), 0);
}

// A module freed and another attached in its place, with the same
// instance handle and its resource data at the same address, finds its own
// resources, not the freed module's.
TEST_F(Win16Resources16, ResourcesOfAFreedModuleAreForgotten) {
    Bytes first;
    AddEntry(&first, nullptr, 10, nullptr, 1, {1, 2, 3});
    Bytes second;
    AddEntry(&second, nullptr, 10, nullptr, 1, {7, 8});
    // Sized for the larger image, 15 bytes against 14, so the second fits without moving the
    // storage and both modules have their data at one address.
    Bytes storage(first.size());
    std::memcpy(storage.data(), first.data(), first.size());
    const Win16ModuleTable table = {
        WIN16_MODULE_MAGIC,           0, 0, "FREED", "", nullptr, nullptr, storage.data(),
        storage.data() + first.size()};
    const HINSTANCE freed = Win16AttachModule(&table);
    ASSERT_GE(freed, 32);
    // This lookup matters: it makes the module's resource known and loaded before the module goes,
    // so stale state would show below.
    EXPECT_EQ(Read(freed, FindResource(freed, MAKEINTRESOURCE(1), RT_RCDATA)), (Bytes{1, 2, 3}));
    FreeLibrary(freed);

    std::memcpy(storage.data(), second.data(), second.size());
    const Win16ModuleTable again = {WIN16_MODULE_MAGIC,
                                    0,
                                    0,
                                    "AGAIN",
                                    "",
                                    nullptr,
                                    nullptr,
                                    storage.data(),
                                    storage.data() + second.size()};
    const HINSTANCE h = Win16AttachModule(&again);
    // The checks after this prove something only if the handle is reused, hence an assertion that
    // ends the test.
    ASSERT_EQ(h, freed) << "the freed module's handle is given again";
    const HRSRC r = FindResource(h, MAKEINTRESOURCE(1), RT_RCDATA);
    EXPECT_EQ(SizeofResource(h, r), 2u);
    EXPECT_EQ(Read(h, r), (Bytes{7, 8}));
    FreeLibrary(h);
}

struct Malformed {
    const char* what;
    Bytes image;
};

class Win16Resources16Malformed : public Win16Resources16,
                                  public ::testing::WithParamInterface<Malformed> {};

TEST_P(Win16Resources16Malformed, StopsAtTheBadEntry) {
    const HINSTANCE h = Attach(GetParam().image);
    // Attaching succeeds even with a damaged image; the damage shows only when a resource is
    // sought.
    ASSERT_GE(h, 32);
    // The entry sought lies after the bad one, or is the bad one.
    EXPECT_EQ(FindResource(h, MAKEINTRESOURCE(1), RT_RCDATA), 0) << GetParam().what;
    EXPECT_EQ(FindResource(h, "X", "Y"), 0) << GetParam().what;
}

// The size field says 3 but two bytes follow, so the entry sought is itself the bad one.
Bytes SizePastTheEnd() {
    Bytes b;
    AddEntry(&b, nullptr, 10, nullptr, 1, {1, 2}, 3);
    return b;
}
// The size 0xFFFFFFF0 is -16 as a signed 32-bit step, so adding it to a 32-bit pointer would lead
// backwards. The intact entry 1 behind it must stay unfound.
Bytes HugeSize() {
    Bytes b;
    AddEntry(&b, nullptr, 10, nullptr, 2, {1, 2}, 0xFFFFFFF0u);
    AddEntry(&b, nullptr, 10, nullptr, 1, {1});
    return b;
}

// The last image already holds the type and name sought, 10 and 1, but only one of the four size
// bytes: a match needs the whole header.
INSTANTIATE_TEST_SUITE_P(Win16Images, Win16Resources16Malformed,
                         ::testing::Values(Malformed{"size past the end", SizePastTheEnd()},
                                           Malformed{"huge size before the entry", HugeSize()},
                                           Malformed{"unterminated type string", Bytes{'Y', 'X'}},
                                           Malformed{"number cut short", Bytes{0xFF, 10}},
                                           Malformed{"header cut short",
                                                     Bytes{0xFF, 10, 0, 0xFF, 1, 0, 0x30, 0, 1}}));

}  // namespace
