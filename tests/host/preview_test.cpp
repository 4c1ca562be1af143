// Decoding the module's packed-DIB thumbnails.
#include "host/preview.h"

#include <gtest/gtest.h>

namespace {

void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = static_cast<uint8_t>(x);
    v[at + 1] = static_cast<uint8_t>(x >> 8);
}

// A 24-bit DIB of w x h whose stored row s, column x is (B, G, R) =
// (x, s, 100 + x + s); rows padded to 4 bytes.
std::vector<uint8_t> Dib(int w, int h, int bitCount = 24, uint32_t colorsUsed = 0) {
    const size_t stride = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    const int rows = h < 0 ? -h : h;
    std::vector<uint8_t> v(40 + 4 * colorsUsed + stride * rows, 0xCC);
    Put32(v, 0, 40);
    Put32(v, 4, static_cast<uint32_t>(w));
    Put32(v, 8, static_cast<uint32_t>(h));
    Put16(v, 12, 1);
    Put16(v, 14, static_cast<uint16_t>(bitCount));
    Put32(v, 16, 0);
    Put32(v, 20, static_cast<uint32_t>(stride * rows));
    Put32(v, 24, 0);
    Put32(v, 28, 0);
    Put32(v, 32, colorsUsed);
    Put32(v, 36, 0);
    for (int s = 0; s < rows; ++s)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = v.data() + 40 + 4 * colorsUsed + s * stride + 3 * x;
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(s);
            p[2] = static_cast<uint8_t>(100 + x + s);
        }
    return v;
}

TEST(Preview, ABottomUpBitmapComesOutUprightInRgb) {
    const std::vector<uint8_t> dib = Dib(5, 3);  // 15 bytes a row, padded to 16
    host::Image im;
    std::string error;
    ASSERT_TRUE(host::DibToImage(dib.data(), dib.size(), &im, &error)) << error;
    EXPECT_EQ(im.columns, 5);
    EXPECT_EQ(im.rows, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const int s = 2 - y;  // the first stored row is the bottom one
            EXPECT_EQ(im.Row(y)[3 * x], 100 + x + s);
            EXPECT_EQ(im.Row(y)[3 * x + 1], s);
            EXPECT_EQ(im.Row(y)[3 * x + 2], x);
        }
}

TEST(Preview, ATopDownBitmapAndAColourTableAreHonoured) {
    const std::vector<uint8_t> dib = Dib(4, -2, 24, 3);
    host::Image im;
    std::string error;
    ASSERT_TRUE(host::DibToImage(dib.data(), dib.size(), &im, &error)) << error;
    EXPECT_EQ(im.rows, 2);
    EXPECT_EQ(im.Row(0)[1], 0) << "first stored row on top";
    EXPECT_EQ(im.Row(1)[3 * 3 + 2], 3);
}

TEST(Preview, RefusesWhatItCannotReadSafely) {
    host::Image im;
    std::string error;
    std::vector<uint8_t> dib = Dib(8, 8);
    EXPECT_FALSE(host::DibToImage(dib.data(), dib.size() - 1, &im, &error)) << "one byte short";
    EXPECT_NE(error.find("past"), std::string::npos);
    EXPECT_FALSE(host::DibToImage(dib.data(), 39, &im, &error));
    dib = Dib(8, 8, 8);
    EXPECT_FALSE(host::DibToImage(dib.data(), dib.size(), &im, &error));
    EXPECT_NE(error.find("24-bit"), std::string::npos);
    dib = Dib(8, 8);
    Put32(dib, 32, 0x40000000);  // a colour table far beyond the memory
    EXPECT_FALSE(host::DibToImage(dib.data(), dib.size(), &im, &error));
    dib = Dib(8, 8);
    Put32(dib, 4, 0);
    EXPECT_FALSE(host::DibToImage(dib.data(), dib.size(), &im, &error));
    dib = Dib(8, 8);
    Put32(dib, 0, 100000);
    EXPECT_FALSE(host::DibToImage(dib.data(), dib.size(), &im, &error));
    EXPECT_FALSE(host::DibToImage(nullptr, 100, &im, &error));
}

}  // namespace
