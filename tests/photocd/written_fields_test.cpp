// Which block fields each read selector writes. Before each call the host
// fills every field that the module only writes (and the call does not
// read) with a pattern; after it, the fields whose bytes changed must be
// exactly the selector's own, in gray, RGB and Lab and in the four
// orientations a file's rotation gives.
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "tests/photocd/read_fixture.h"

namespace {

using readtest::ReadTest;
using readtest::V;
using Names = std::vector<std::string>;

struct Field {
    const char* name;
    size_t offset;
    size_t size;
};

// Adds a field; planeOrder entry by entry, as gray writes only the first.
void AddField(std::vector<Field>& fields, const char* name, size_t offset, size_t size) {
    if (std::string(name) != "planeOrder") {
        fields.push_back({name, offset, size});
        return;
    }
    static const char* const kEntries[] = {"planeOrder[0]", "planeOrder[1]", "planeOrder[2]"};
    for (size_t k = 0; k < 3; ++k) fields.push_back({kEntries[k], offset + 2 * k, 2});
}

// Every field of the block in this build's layout, from the header's list.
std::vector<Field> BlockFields() {
    std::vector<Field> fields;
#define ZUZ_FIELD(field, offset16, size16) \
    AddField(fields, #field, offsetof(FormatParamBlock, field), sizeof(FormatParamBlock::field));
    ZUZ_BLOCK_FIELDS(ZUZ_FIELD)
#undef ZUZ_FIELD
    return fields;
}
const std::vector<Field> kFields = BlockFields();

// The fields only the module writes. colorMode is among them, but start
// and continue read it as the call before left it.
const char* const kOutputs[] = {
    "colorMode",     "imageRows",     "imageColumns",  "bitsPerSample", "planeCount",
    "paletteRed",    "paletteGreen",  "paletteBlue",   "stripData",     "stripRect",
    "firstPlane",    "lastPlane",     "columnStep",    "rowStep",       "planeStep",
    "planeOrder[0]", "planeOrder[1]", "planeOrder[2]",
};
constexpr uint8_t kPoison = 0xC6;

const Field& FieldNamed(const std::string& name) {
    for (const Field& f : kFields) {
        if (name == f.name)
            return f;
    }
    ADD_FAILURE() << "no field " << name;
    return kFields[0];
}

class PhotocdWrittenFields : public ReadTest {
protected:
    // Poisons the outputs (but colorMode when `keepColorMode`), calls the
    // selector and names the fields whose bytes changed, in block order.
    Names Changed(int16_t selector, bool keepColorMode, int16_t result = RESULT_OK) {
        auto* bytes = reinterpret_cast<uint8_t*>(&host.block);
        for (const char* name : kOutputs) {
            if (keepColorMode && std::string(name) == "colorMode")
                continue;
            const Field& f = FieldNamed(name);
            std::memset(bytes + f.offset, kPoison, f.size);
        }
        std::vector<uint8_t> before(bytes, bytes + sizeof(FormatParamBlock));
        EXPECT_EQ(host.Call(selector), result);
        Names changed;
        for (const Field& f : kFields) {
            if (std::memcmp(before.data() + f.offset, bytes + f.offset, f.size) != 0)
                changed.push_back(f.name);
        }
        return changed;
    }

    // A fresh use of an image of 6 x 10 in strips of 4 rows.
    void Arrange(int16_t colorChoice, uint16_t orientation) {
        fakepcd::Reset();
        host::ResetServices();
        host.pluginData = nullptr;
        StoreOptions(colorChoice, PCD_RES_BASE);
        host.block.memoryBudget = 3000000;
        fakepcd::Script& sc = fakepcd::script();
        sc.SetSize(6, 10);
        sc.rowBytes = 16384;
        sc.memoryUsed = 123456;
        sc.orientation = orientation;
    }
};

const Names kPrepareWrites = {"memoryBudget", "colorMode", "imageRows", "imageColumns",
                              "stripData"};
const Names kStripWrites = {"stripData", "stripRect", "columnStep", "rowStep"};
const Names kNullStrip = {"stripData"};

TEST_F(PhotocdWrittenFields, EachSelectorWritesItsOwnFieldsOnly) {
    struct Mode {
        const char* name;
        int16_t colorChoice;
        Names startWrites;
    };
    const Mode modes[] = {
        {"gray",
         CHOICE_GRAY,
         {"colorMode", "bitsPerSample", "planeCount", "paletteRed", "paletteGreen", "paletteBlue",
          "stripData", "firstPlane", "lastPlane", "planeStep", "planeOrder[0]"}},
        {"rgb",
         CHOICE_RGB,
         {"bitsPerSample", "planeCount", "stripData", "firstPlane", "lastPlane", "planeStep",
          "planeOrder[0]", "planeOrder[1]", "planeOrder[2]"}},
        {"lab",
         CHOICE_LAB,
         {"bitsPerSample", "planeCount", "stripData", "firstPlane", "lastPlane", "planeStep",
          "planeOrder[0]", "planeOrder[1]", "planeOrder[2]"}},
    };
    for (const Mode& mode : modes) {
        for (const uint16_t orientation : {0, 3, 4, 7}) {
            SCOPED_TRACE(testing::Message() << mode.name << " orientation " << orientation);
            Arrange(mode.colorChoice, orientation);
            EXPECT_EQ(Changed(SEL_READ_PREPARE, false), kPrepareWrites);
            EXPECT_EQ(Changed(SEL_READ_START, true), mode.startWrites);
            for (int strip = 0; strip < 3; ++strip) {
                EXPECT_EQ(Changed(SEL_READ_CONTINUE, true), kStripWrites) << "strip " << strip;
            }
            EXPECT_EQ(Changed(SEL_READ_CONTINUE, true), kNullStrip);  // the end
            EXPECT_EQ(Changed(SEL_READ_CONTINUE, true), kNullStrip);  // and after it
            EXPECT_EQ(Changed(SEL_READ_FINISH, false), kNullStrip);
            EXPECT_TRUE(host.ReservedSpansIntact());
        }
    }
}

// A colour mode that prepare does not leave (the host changed it) gets no
// pixel format: start writes only the strip's address.
TEST_F(PhotocdWrittenFields, StartWithAnotherColourModeWritesNoFormatField) {
    for (const int16_t mode : {int16_t{MODE_INDEXED}, int16_t{0}, int16_t{4}, int16_t{-1}}) {
        SCOPED_TRACE(mode);
        Arrange(CHOICE_RGB, 0);
        ASSERT_EQ(Changed(SEL_READ_PREPARE, false), kPrepareWrites);
        host.block.colorMode = mode;
        EXPECT_EQ(Changed(SEL_READ_START, true), kNullStrip);
        EXPECT_EQ(V(host.block.colorMode), mode);
        EXPECT_EQ(Changed(SEL_READ_FINISH, false), kNullStrip);
    }
}

}  // namespace
