// The coded-level layouts real discs show (pcdw::StreamLayout) read to the
// writer's pixels, by whole planes and in bands from the row index, in
// colour and in gray.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "internal.h"
#include "tests/pcdlib/fixtures.h"
#include "tests/pcdlib/layouts.h"

namespace {

struct Read {
    int16_t status;
    std::vector<uint8_t> pixels;
};

// A fresh image of `file` read whole at `level`; `banded` sets a memory
// limit under the level's planes, so the row index serves the read.
Read ReadLevel(const std::vector<uint8_t>& file, int level, int16_t colour, bool banded) {
    PcdSetMemoryLimit(banded ? 4 * 1024 * 1024 : INT32_MAX);
    PcdImage im = 0;
    Read r{pcd::OpenMemoryImage(file.data(), file.size(), &im), {}};
    if (r.status == PCD_OK) {
        r.status = pcdtest::ReadWhole(im, static_cast<int16_t>(level), colour, &r.pixels);
        PcdClose(im);
    }
    PcdSetMemoryLimit(INT32_MAX);
    return r;
}

TEST(PcdlibLayouts, EveryLayoutReadsAsTheFileAsWritten) {
    using pcdw::RowOrder;
    using pcdw::TableShape;
    const struct {
        const char* name;
        pcdw::StreamLayout layout;
        bool neutral;
    } cases[] = {
        {"filler bits", {.fillerBits = 7}, false},
        {"filler bytes", {.fillerBits = 40}, false},
        {"padding", {.paddingSectors = 3}, false},
        {"complete 8-bit tables", {.tables = TableShape::kComplete8Bit}, false},
        {"bottom first", {.rowOrder = RowOrder::kDescending}, false},
        {"chroma among luma", {.rowOrder = RowOrder::kInterleaved}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const pcdw::Encoded& enc = pcdtest::LayoutFile(c.layout, c.neutral);
        const pcdw::Encoded& plain = pcdtest::LayoutFile({}, c.neutral);
        EXPECT_NE(enc.file, plain.file) << "the layout changes nothing";
        for (int level = 4; level <= 5; ++level) {
            for (bool banded : {false, true}) {
                SCOPED_TRACE("level " + std::to_string(level) + (banded ? " banded" : " whole"));
                const Read ycc = ReadLevel(enc.file, level, PCD_YCC, banded);
                ASSERT_EQ(ycc.status, PCD_OK);
                EXPECT_TRUE(ycc.pixels == pcdw::ExpectedYcc(enc, level));
                const Read gray = ReadLevel(enc.file, level, PCD_GRAY, banded);
                ASSERT_EQ(gray.status, PCD_OK);
                EXPECT_TRUE(gray.pixels == ReadLevel(plain.file, level, PCD_GRAY, banded).pixels);
            }
        }
    }
}

// The tables of each shape as stored: the entry count byte and 4 bytes an
// entry (length - 1, code aligned to its top bit, residual).
TEST(PcdlibLayouts, TableShapesAsStored) {
    const pcdw::Encoded& complete =
        pcdtest::LayoutFile({.tables = pcdw::TableShape::kComplete8Bit}, false);
    const uint8_t* t = complete.file.data() + 388 * 2048;
    ASSERT_EQ(t[0], 255);
    for (int e = 0; e < 256; ++e) {
        const uint8_t* entry = t + 1 + 4 * e;
        EXPECT_EQ(entry[0], 7);
        EXPECT_EQ(entry[1], static_cast<uint8_t>(~entry[3])) << "the residual's byte inverted";
        EXPECT_EQ(entry[2], 0);
    }
    // A neutral picture: its BASE*16 chroma residuals are all 0.
    const pcdw::Encoded& single = pcdtest::LayoutFile({}, true);
    const size_t s16 = (single.file[0xE03] << 8) | single.file[0xE04];
    const uint8_t* y = single.file.data() + (s16 + 12) * 2048;
    const uint8_t* c1 = y + 1 + 4 * (y[0] + 1);
    const uint8_t* c2 = c1 + 5;
    EXPECT_GT(y[0], 0) << "a textured luma keeps a fitted table";
    for (const uint8_t* c : {c1, c2}) {
        EXPECT_EQ(c[0], 0);  // one entry
        EXPECT_EQ(c[1], 0);  // of one bit
        EXPECT_EQ(c[2], 0);
        EXPECT_EQ(c[4], 0);  // residual 0
    }
}

}  // namespace
