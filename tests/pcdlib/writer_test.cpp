// The writer's own parts: colour conversion, the level filters, the file
// layout it produces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bytes.h"
#include "tests/pcdlib/fixtures.h"

namespace {

TEST(PcdWriter, RgbToYccInvertsTheCommonDecoding) {
    // 2 x 2 blocks of one colour, so the chroma average is that colour's.
    const int n = 64;
    std::vector<uint8_t> rgb(static_cast<size_t>(2 * n) * 2 * 3);
    for (int i = 0; i < n; ++i) {
        const uint8_t c[3] = {static_cast<uint8_t>(pcdtest::Hash(i, 0, 1) % 256),
                              static_cast<uint8_t>(pcdtest::Hash(i, 1, 1) % 256),
                              static_cast<uint8_t>(pcdtest::Hash(i, 2, 1) % 256)};
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                std::memcpy(&rgb[(static_cast<size_t>(dy) * 2 * n + 2 * i + dx) * 3], c, 3);
    }
    const pcdw::YccPlanes ycc =
        pcdw::RgbToYcc(rgb.data(), 2 * n, 2, static_cast<size_t>(2 * n) * 3);
    ASSERT_EQ(ycc.c1.size(), static_cast<size_t>(n));
    int checked = 0;
    for (int i = 0; i < n; ++i) {
        double r, g, b;
        pcdtest::CommonRgb(ycc.Y(2 * i, 0), ycc.C1(i, 0), ycc.C2(i, 0), &r, &g, &b);
        const uint8_t* c = &rgb[static_cast<size_t>(2 * i) * 3];
        // Clipped chroma cannot come back; in range, one step of Y (1.36)
        // and of chroma (2.2 and 1.8 in B and R, both in G) bound the error.
        if (ycc.C1(i, 0) == 0 || ycc.C1(i, 0) == 255 || ycc.C2(i, 0) == 0 || ycc.C2(i, 0) == 255)
            continue;
        ++checked;
        EXPECT_NEAR(r, c[0], 2.5) << i;
        EXPECT_NEAR(g, c[1], 2.5) << i;
        EXPECT_NEAR(b, c[2], 2.5) << i;
    }
    EXPECT_GT(checked, n / 2);
    // Gray stays neutral.
    std::vector<uint8_t> gray(2 * 2 * 3, 200);
    const pcdw::YccPlanes g = pcdw::RgbToYcc(gray.data(), 2, 2, 6);
    EXPECT_EQ(g.C1(0, 0), 156);
    EXPECT_EQ(g.C2(0, 0), 137);
    EXPECT_EQ(g.Y(0, 0), 147);  // 200 / 1.3584 = 147.2
}

TEST(PcdWriter, FiltersOfTheLevels) {
    const std::vector<uint8_t> p = {10, 20, 30, 41};  // 2 x 2
    const std::vector<uint8_t> up = pcdw::Upsample(p, 2, 2);
    const std::vector<uint8_t> want = {10, 15, 20, 20,  //
                                       20, 25, 31, 31,  //
                                       30, 36, 41, 41,  //
                                       30, 36, 41, 41};
    EXPECT_EQ(up, want);
    pcdw::YccPlanes l;
    l.width = 4;
    l.height = 2;
    l.y = {1, 2, 3, 4, 5, 6, 7, 9};
    l.c1 = {100, 200};
    l.c2 = {7, 8};
    const pcdw::YccPlanes h = pcdw::Downsample(l);
    EXPECT_EQ(h.width, 2);
    EXPECT_EQ(h.height, 1);
    EXPECT_EQ(h.y, (std::vector<uint8_t>{4, 6}));  // (1+2+5+6+2)/4, (3+4+7+9+2)/4
}

TEST(PcdWriter, FileLayout) {
    const pcdw::Encoded& enc = pcdtest::Fixture(2, "ABC", 5);
    const std::vector<uint8_t>& f = enc.file;
    ASSERT_EQ(f.size() % 2048, 0u);
    EXPECT_EQ(std::memcmp(f.data() + 0x800, "PCD_IPI", 7), 0);
    for (int i = 0; i < 32; ++i) ASSERT_EQ(f[i], 0xFF);
    // The attribute block is repeated in sector 0, each byte four times.
    for (int i = 0; i < 496; ++i)
        for (int k = 0; k < 4; ++k) ASSERT_EQ(f[0x40 + 4 * i + k], f[0xE00 + i]);
    EXPECT_EQ(f[0xE02] & 3, 2);         // rotation
    EXPECT_EQ((f[0xE02] >> 2) & 3, 2);  // BASE*16 present
    EXPECT_EQ(f[0x94B], 0x01);
    EXPECT_EQ(std::memcmp(f.data() + 0x94C, "ABC         ", 12), 0);
    // BASE*4 and BASE*16 attribute sectors, their tables and first sync.
    const size_t s16 = pcd::ReadU16(f.data() + 0xE03);
    for (size_t sector : {static_cast<size_t>(384), s16})
        for (int i = 0; i < 32; ++i) ASSERT_EQ(f[sector * 2048 + i], 0xFF) << sector;
    EXPECT_EQ(pcd::ReadU16(f.data() + 0xE05), f.size() / 2048);
    EXPECT_EQ(f[389 * 2048], 0xFF);
    EXPECT_EQ(f[389 * 2048 + 2], 0xFE);
    EXPECT_EQ(f[(s16 + 14) * 2048 + 2], 0xFE);
    // BASE row pairs: the first luma row of BASE at sector 96.
    EXPECT_EQ(std::memcmp(f.data() + 96 * 2048, enc.decoded[3].y.data(), 768), 0);
    // No code is all ones (the reserved word), in any table.
    auto checkTable = [&](size_t at) {
        const int count = f[at] + 1;
        for (int e = 0; e < count; ++e) {
            const int length = f[at + 1 + 4 * e] + 1;
            const uint16_t code = pcd::ReadU16(&f[at + 2 + 4 * e]);
            const uint16_t ones = static_cast<uint16_t>(0xFFFF << (16 - length));
            EXPECT_NE(code & ones, ones) << "table at " << at;
        }
        return at + 1 + 4 * count;
    };
    checkTable(388 * 2048);
    size_t t = (s16 + 12) * 2048;
    for (int i = 0; i < 3; ++i) t = checkTable(t);
}

TEST(PcdWriter, RgbOfAnySizeIsResampledToBase16) {
    // A 192 x 128 picture comes back at BASE/16 close to what went in.
    const int w = 192, h = 128;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(40 + x);
            p[1] = static_cast<uint8_t>(60 + y);
            p[2] = static_cast<uint8_t>(100 + (x + y) / 4);
        }
    pcdw::Encoded enc;
    std::string error;
    ASSERT_TRUE(pcdw::EncodeRgb(rgb.data(), w, h, static_cast<size_t>(w) * 3, pcdw::WriterOptions{},
                                &enc, &error))
        << error;
    const pcdw::YccPlanes& l1 = enc.decoded[1];
    double worst = 0;
    for (int y = 2; y < h - 2; ++y)
        for (int x = 2; x < w - 2; ++x) {
            double r, g, b;
            pcdtest::CommonRgb(l1.Y(x, y), l1.C1(x / 2, y / 2), l1.C2(x / 2, y / 2), &r, &g, &b);
            const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            worst = std::max({worst, std::abs(r - p[0]), std::abs(g - p[1]), std::abs(b - p[2])});
        }
    EXPECT_LT(worst, 6.0);
    EXPECT_FALSE(pcdw::EncodeRgb(nullptr, w, h, w * 3, pcdw::WriterOptions{}, &enc, &error));
    pcdw::WriterOptions bad;
    bad.rotation = 4;
    EXPECT_FALSE(pcdw::EncodeRgb(rgb.data(), w, h, w * 3, bad, &enc, &error));
}

}  // namespace
