// The parameter block's layout, field by field from the header's list
// ZUZ_BLOCK_FIELDS: offset, size and alignment of every field, the 16-bit
// offsets on a 32-bit target (also checked at compile time in
// host_block.h), the field order everywhere, and the same layout in C.
#include <gtest/gtest.h>

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "plugin/plugin_state.h"
#include "zuzezavu/host_block.h"

extern "C" const size_t zuzBlockOffsetsInC[];
extern "C" const size_t zuzBlockSizesInC[];
extern "C" const size_t zuzBlockSizeInC;

namespace {

struct Field {
    const char* name;
    size_t offset16;  // offset in the host's 16-bit layout
    size_t size16;    // size there; a pointer takes 4 bytes
    size_t offset;
    size_t size;
    size_t alignment;
    bool pointer;
};

#define ZUZ_FIELD(f, off16, size16)                                \
    Field{#f,                                                      \
          off16,                                                   \
          size16,                                                  \
          offsetof(FormatParamBlock, f),                           \
          sizeof(FormatParamBlock::f),                             \
          __alignof__(static_cast<FormatParamBlock*>(nullptr)->f), \
          std::is_pointer_v<std::remove_reference_t<decltype(FormatParamBlock::f)>>},
const Field kFields[] = {ZUZ_BLOCK_FIELDS(ZUZ_FIELD)};
#undef ZUZ_FIELD

TEST(BlockLayout, TheListCoversTheHostsBlockWithoutGaps) {
    size_t expected = 0;
    for (const Field& f : kFields) {
        EXPECT_EQ(f.offset16, expected) << f.name;
        expected = f.offset16 + f.size16;
    }
    EXPECT_EQ(expected, size_t{ZUZ_BLOCK_SIZE});
    EXPECT_EQ(ZUZ_BLOCK_SIZE, 0x3C8);
}

TEST(BlockLayout, FieldsFollowEachOtherWithoutGaps) {
    size_t expected = 0;
    for (const Field& f : kFields) {
        EXPECT_EQ(f.offset, expected) << f.name;
        expected = f.offset + f.size;
    }
    EXPECT_EQ(sizeof(FormatParamBlock), expected);
}

TEST(BlockLayout, NonPointerFieldsKeepTheirWidths) {
    // Every field that is not a pointer has the width of the 16-bit layout;
    // a pointer has 4 bytes there and its native width here.
    for (const Field& f : kFields) {
        if (f.pointer) {
            EXPECT_EQ(f.size16, 4u) << f.name;
            EXPECT_EQ(f.size, sizeof(void*)) << f.name;
        } else {
            EXPECT_EQ(f.size, f.size16) << f.name;
        }
    }
}

TEST(BlockLayout, FieldsArePacked) {
    // The 16-bit layout puts fields at odd and unaligned offsets (stripData
    // at 0x33E): every field has alignment 1, and so has the block.
    for (const Field& f : kFields) EXPECT_EQ(f.alignment, 1u) << f.name;
    EXPECT_EQ(alignof(FormatParamBlock), 1u);
}

TEST(BlockLayout, OffsetsAreTheHostsOnA32BitTarget) {
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "pointers widen on this target; order checked above";
    for (const Field& f : kFields) {
        EXPECT_EQ(f.offset, f.offset16) << f.name;
        EXPECT_EQ(f.size, f.size16) << f.name;
    }
    EXPECT_EQ(sizeof(FormatParamBlock), 0x3C8u);
}

TEST(BlockLayout, CSeesTheSameLayout) {
    for (size_t i = 0; i < std::size(kFields); ++i) {
        EXPECT_EQ(zuzBlockOffsetsInC[i], kFields[i].offset) << kFields[i].name;
        EXPECT_EQ(zuzBlockSizesInC[i], kFields[i].size) << kFields[i].name;
    }
    EXPECT_EQ(zuzBlockSizeInC, sizeof(FormatParamBlock));
}

TEST(BlockLayout, FileSpecAndServiceTable) {
    EXPECT_EQ(offsetof(FileSpec, pathLength), 6u);
    EXPECT_EQ(offsetof(FileSpec, pathName), 7u);
    EXPECT_EQ(offsetof(BufferServices, allocBuffer), 1 * sizeof(void*));
    EXPECT_EQ(offsetof(BufferServices, lockBuffer), 2 * sizeof(void*));
    EXPECT_EQ(offsetof(BufferServices, unlockBuffer), 3 * sizeof(void*));
    EXPECT_EQ(offsetof(BufferServices, freeBuffer), 4 * sizeof(void*));
    EXPECT_EQ(sizeof(ReadOptions), 4u);
    EXPECT_EQ(offsetof(ReadOptions, resolution), 2u);
}

TEST(BlockLayout, StateFieldWidths) {
    EXPECT_EQ(sizeof(PluginState::result), 2u);
    EXPECT_EQ(sizeof(PluginState::image), 2u);
    EXPECT_EQ(sizeof(PluginState::readActive), 4u);
    EXPECT_EQ(sizeof(PluginState::orientation), 2u);
    EXPECT_EQ(sizeof(PluginState::sourceRect), 8u);
    EXPECT_EQ(sizeof(PluginState::rowBytes), 4u);
    EXPECT_EQ(sizeof(PluginState::rowsPerStrip), 2u);
    EXPECT_EQ(sizeof(PluginState::rowsDone), 4u);
    // Fields in their order.
    EXPECT_LT(offsetof(PluginState, block), offsetof(PluginState, result));
    EXPECT_LT(offsetof(PluginState, result), offsetof(PluginState, image));
    EXPECT_LT(offsetof(PluginState, image), offsetof(PluginState, readActive));
    EXPECT_LT(offsetof(PluginState, readActive), offsetof(PluginState, labTables));
    EXPECT_LT(offsetof(PluginState, labTables), offsetof(PluginState, orientation));
    EXPECT_LT(offsetof(PluginState, orientation), offsetof(PluginState, sourceRect));
    EXPECT_LT(offsetof(PluginState, sourceRect), offsetof(PluginState, rows));
    EXPECT_LT(offsetof(PluginState, columns), offsetof(PluginState, stripBounds));
    EXPECT_LT(offsetof(PluginState, stripBounds), offsetof(PluginState, pixelBytes));
    EXPECT_LT(offsetof(PluginState, pixelBytes), offsetof(PluginState, stripPtr));
    EXPECT_LT(offsetof(PluginState, stripPtr), offsetof(PluginState, stripHandle));
    EXPECT_LT(offsetof(PluginState, stripHandle), offsetof(PluginState, rowBytes));
    EXPECT_LT(offsetof(PluginState, rowBytes), offsetof(PluginState, stripBudget));
    EXPECT_LT(offsetof(PluginState, stripBudget), offsetof(PluginState, rowsPerStrip));
    EXPECT_LT(offsetof(PluginState, stripRows), offsetof(PluginState, rowsDone));
    EXPECT_LT(offsetof(PluginState, rowsDone), offsetof(PluginState, progressTotal));
}

}  // namespace
