// The parameter block's layout: the 16-bit offsets on a 32-bit target (also
// checked at compile time in host_block.h), the field order everywhere.
#include <gtest/gtest.h>

#include <cstddef>

#include "zuzezavu/host_block.h"
#include "plugin/plugin_state.h"

namespace {

struct Field {
    const char* name;
    size_t offset;
    size_t size;
    size_t offset16;  // offset in the host's 16-bit layout
};

#define FIELD(f, off16)                                                       \
    Field {                                                                   \
#f, offsetof(FormatParamBlock, f), sizeof(FormatParamBlock::f), off16 \
    }

const Field kFields[] = {
    FIELD(aboutParentRef, 0x000), FIELD(testAbort, 0x004),        FIELD(reportProgress, 0x008),
    FIELD(memoryBudget, 0x00C),   FIELD(reserved1, 0x010),        FIELD(fileSpec, 0x028),
    FIELD(colorMode, 0x02C),      FIELD(imageRows, 0x02E),        FIELD(imageColumns, 0x030),
    FIELD(bitsPerSample, 0x032),  FIELD(planeCount, 0x034),       FIELD(reserved2, 0x036),
    FIELD(paletteRed, 0x03E),     FIELD(paletteGreen, 0x13E),     FIELD(paletteBlue, 0x23E),
    FIELD(stripData, 0x33E),      FIELD(stripRect, 0x342),        FIELD(firstPlane, 0x34A),
    FIELD(lastPlane, 0x34C),      FIELD(columnStep, 0x34E),       FIELD(rowStep, 0x350),
    FIELD(planeStep, 0x354),      FIELD(planeOrder, 0x358),       FIELD(reserved3, 0x35E),
    FIELD(optionsHandle, 0x384),  FIELD(allocHandle, 0x388),      FIELD(freeHandle, 0x38C),
    FIELD(reserved4, 0x390),      FIELD(optionsParentRef, 0x3C0), FIELD(bufferServices, 0x3C4),
};
#undef FIELD

TEST(BlockLayout, FieldsFollowEachOtherWithoutGaps) {
    size_t expected = 0;
    for (const Field& f : kFields) {
        EXPECT_EQ(f.offset, expected) << f.name;
        expected = f.offset + f.size;
    }
    EXPECT_EQ(sizeof(FormatParamBlock), expected);
}

TEST(BlockLayout, NonPointerFieldsKeepTheirWidths) {
    // Every field that is not a pointer has the width of the 16-bit layout:
    // the distance to the next field there, less any pointer's 4 bytes.
    for (size_t i = 0; i + 1 < std::size(kFields); ++i) {
        const size_t width16 = kFields[i + 1].offset16 - kFields[i].offset16;
        if (width16 == 4 && kFields[i].size == sizeof(void*))
            continue;  // a pointer
        EXPECT_EQ(kFields[i].size, width16) << kFields[i].name;
    }
}

TEST(BlockLayout, OffsetsAreTheHostsOnA32BitTarget) {
    if (sizeof(void*) != 4)
        GTEST_SKIP() << "pointers widen on this target; order checked above";
    for (const Field& f : kFields) EXPECT_EQ(f.offset, f.offset16) << f.name;
    EXPECT_EQ(sizeof(FormatParamBlock), 0x3C8u);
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
