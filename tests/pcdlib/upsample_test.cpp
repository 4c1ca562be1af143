// The 2x upsampling and the residual add against their formulas: every
// pair of byte averages, dense samples of four-byte averages, every span
// of a chroma row.
#include "upsample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A plane of `w` x `h` bytes from `value(x, y)`.
template <typename Value>
pcd::Plane MakePlane(int w, int h, Value value) {
    pcd::Plane p;
    EXPECT_TRUE(p.Reset(w, h, 0, h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p.Row(y)[x] = static_cast<uint8_t>(value(x, y));
    return p;
}

// Byte x of full-size row y of the upsampling of `p`, from the formula:
// neighbours past the last row or column are the last one.
int Upsampled(const pcd::Plane& p, int x, int y) {
    const int cx = x >> 1, cy = y >> 1;
    const int cx1 = std::min(cx + 1, p.width - 1), cy1 = std::min(cy + 1, p.fullHeight - 1);
    const int a = p.Row(cy)[cx], b = p.Row(cy)[cx1], c = p.Row(cy1)[cx], d = p.Row(cy1)[cx1];
    if ((y & 1) == 0)
        return (x & 1) == 0 ? a : (a + b + 1) >> 1;
    return (x & 1) == 0 ? (a + c + 1) >> 1 : (a + b + c + d + 2) >> 2;
}

// A cyclic sequence of 65536 bytes in which every (a, b) pair follows one
// another once: a, then a b for each b above a, for every a in turn.
std::vector<uint8_t> AllPairs() {
    std::vector<uint8_t> s;
    for (int a = 0; a < 256; ++a) {
        s.push_back(static_cast<uint8_t>(a));
        for (int b = a + 1; b < 256; ++b) {
            s.push_back(static_cast<uint8_t>(a));
            s.push_back(static_cast<uint8_t>(b));
        }
    }
    return s;
}

// Rows that each hold every (a, b) pair, each row the sequence turned by
// another amount: each row pair gives 65536 (a, b, c, d).
pcd::Plane QuadruplePlane() {
    const std::vector<uint8_t> pairs = AllPairs();
    return MakePlane(65537, 129, [&](int x, int y) { return pairs[(x + 7919 * y) % 65536]; });
}

TEST(Upsample, RowsMatchTheFormulaOverDenseFourByteSamples) {
    // The quadruple plane and planes of values at the ends of the range.
    std::vector<pcd::Plane> planes;
    planes.push_back(QuadruplePlane());
    planes.push_back(MakePlane(97, 4, [](int x, int y) { return ((x + y) & 1) ? 255 : 0; }));
    planes.push_back(MakePlane(65, 3, [](int x, int y) { return 254 + ((x * 3 + y) & 1); }));
    planes.push_back(MakePlane(1, 2, [](int, int y) { return 100 + y; }));
    for (const pcd::Plane& p : planes) {
        std::vector<uint8_t> out(2 * static_cast<size_t>(p.width));
        for (int y = 0; y < 2 * p.fullHeight; ++y) {
            pcd::UpRow(p, y, out.data());
            for (int x = 0; x < 2 * p.width; ++x)
                ASSERT_EQ(out[x], Upsampled(p, x, y))
                    << "width " << p.width << " x " << x << " y " << y;
        }
    }
}

TEST(Upsample, ChromaSpansAreTheUpsampledRowsColumns) {
    const pcd::Plane p = MakePlane(70, 3, [](int x, int y) { return (x * 37 + y * 101) * 7; });
    std::vector<uint8_t> out(2 * 70 + 1, 0xA5);
    for (int y = 0; y < 6; ++y)
        for (int x0 = 0; x0 <= 140; ++x0)
            for (int x1 = x0; x1 <= 140; x1 += 1 + (x1 > x0 + 80) * 7) {
                std::fill(out.begin(), out.end(), 0xA5);
                pcd::ChromaSpan(p, y, x0, x1, out.data());
                for (int x = x0; x < x1; ++x)
                    ASSERT_EQ(out[x - x0], Upsampled(p, x, y))
                        << "y " << y << " span " << x0 << "-" << x1 << " x " << x;
                ASSERT_EQ(out[x1 - x0], 0xA5) << "written past the span";
            }
}

TEST(Upsample, RowsPlusResidualsAreTheRowsWithEachResidualAddedAndClamped) {
    const pcd::Plane wide = QuadruplePlane();
    const pcd::Plane narrow = MakePlane(37, 3, [](int x, int y) { return x * 67 + y * 251; });
    for (const pcd::Plane* p : {&wide, &narrow}) {
        const int n = 2 * p->width;
        std::vector<int8_t> res(n);
        std::vector<uint8_t> up(n), sum(n);
        for (int y = 0; y < 2 * p->fullHeight; y += 1 + (p == &wide) * 16) {
            for (int x = 0; x < n; ++x) res[x] = static_cast<int8_t>(x * 13 + y * 7);
            pcd::UpRow(*p, y, up.data());
            pcd::UpRowPlusResidual(*p, y, res.data(), sum.data());
            for (int x = 0; x < n; ++x)
                ASSERT_EQ(sum[x], std::clamp(up[x] + res[x], 0, 255))
                    << "width " << p->width << " x " << x << " y " << y;
        }
    }
}

TEST(Upsample, ResidualAddClampsEveryByteAndResidual) {
    // Every (byte, residual) pair, in rows of uneven lengths.
    std::vector<uint8_t> dst(65536);
    std::vector<int8_t> res(65536);
    for (int i = 0; i < 65536; ++i) {
        dst[i] = static_cast<uint8_t>(i >> 8);
        res[i] = static_cast<int8_t>(i & 255);
    }
    for (int start = 0, n = 1; start < 65536; start += n, n = n * 3 % 101 + 1)
        pcd::AddResidual(dst.data() + start, res.data() + start, std::min(n, 65536 - start));
    for (int i = 0; i < 65536; ++i) {
        const int sum = (i >> 8) + static_cast<int8_t>(i & 255);
        ASSERT_EQ(dst[i], std::clamp(sum, 0, 255))
            << "byte " << (i >> 8) << " residual " << static_cast<int>(res[i]);
    }
}

}  // namespace
