// The delivered rows (packed blue-green-red, packed YCC, gray) of every
// kernel this processor runs against the formulas of colour.h pixel by
// pixel: every Y, C1, C2 combination, every row length up to a few vectors,
// and nothing written past the row.
#include "pixel_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "colour.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr int kGuardBytes = 64;

// Row bytes with guards on both sides of `bytes` output bytes.
struct GuardedRow {
    explicit GuardedRow(size_t bytes) : data(bytes + 2 * kGuardBytes, kGuard), bytes(bytes) {}
    uint8_t* out() { return data.data() + kGuardBytes; }
    bool GuardsIntact() const {
        for (size_t i = 0; i < kGuardBytes; ++i)
            if (data[i] != kGuard || data[kGuardBytes + bytes + i] != kGuard)
                return false;
        return true;
    }
    std::vector<uint8_t> data;
    size_t bytes;
};

// Index of the first pixel whose triple differs from YccToRgb; -1 if none.
int FirstWrongBgr(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n,
                  const uint8_t* out) {
    for (int i = 0; i < n; ++i) {
        const pcd::Rgb p = pcd::YccToRgb(y[i], c1[i], c2[i]);
        if (out[3 * i] != p.b || out[3 * i + 1] != p.g || out[3 * i + 2] != p.r)
            return i;
    }
    return -1;
}

// Each kernel the processor runs (the plain loops last), and the rows'
// own choice.
std::vector<pcd::RowKernel> Kernels() {
    int count = 0;
    const pcd::RowKernel* k = pcd::RowKernels(&count);
    std::vector<pcd::RowKernel> all(k, k + count);
    all.push_back({"chosen", pcd::PackedBgrRow, pcd::PackedYccRow, pcd::GrayRow});
    return all;
}

TEST(PixelRows, TheBestKernelIsChosenAndThePlainLoopsAreLast) {
    int count = 0;
    const pcd::RowKernel* k = pcd::RowKernels(&count);
    ASSERT_GE(count, 1);
    EXPECT_STREQ(k[count - 1].name, "plain");
    std::vector<uint8_t> y(64, 200), c(64, 90), best(192), chosen(192);
    k[0].bgr(y.data(), c.data(), c.data(), 64, best.data());
    pcd::PackedBgrRow(y.data(), c.data(), c.data(), 64, chosen.data());
    EXPECT_EQ(best, chosen);
}

TEST(PixelRows, BgrMatchesTheFormulaForEveryYccTriple) {
    // A row per C1: every (Y, C2) pair, started one byte off the vector
    // alignment so that the loads are unaligned too.
    constexpr int kPairs = 256 * 256;
    std::vector<uint8_t> y(kPairs + 1), c1(kPairs + 1), c2(kPairs + 1);
    for (int i = 0; i < kPairs; ++i) {
        y[i + 1] = static_cast<uint8_t>(i);
        c2[i + 1] = static_cast<uint8_t>(i >> 8);
    }
    GuardedRow row(3 * kPairs);
    for (int c = 0; c < 256; ++c) {
        std::fill(c1.begin(), c1.end(), static_cast<uint8_t>(c));
        pcd::PackedBgrRow(y.data() + 1, c1.data() + 1, c2.data() + 1, kPairs, row.out());
        const int wrong =
            FirstWrongBgr(y.data() + 1, c1.data() + 1, c2.data() + 1, kPairs, row.out());
        ASSERT_EQ(wrong, -1) << "C1 " << c << ", Y " << (wrong & 255) << ", C2 " << (wrong >> 8);
    }
    EXPECT_TRUE(row.GuardsIntact());
}

TEST(PixelRows, GrayMatchesTheFormulaForEveryY) {
    std::vector<uint8_t> y(256);
    for (int i = 0; i < 256; ++i) y[i] = static_cast<uint8_t>(i);
    for (const pcd::RowKernel& k : Kernels()) {
        SCOPED_TRACE(k.name);
        GuardedRow row(256);
        k.gray(y.data(), 256, row.out());
        for (int i = 0; i < 256; ++i) ASSERT_EQ(row.out()[i], pcd::YccToGray(i)) << "Y " << i;
        EXPECT_TRUE(row.GuardsIntact());
    }
}

// Rows of every length from 0 to past three vectors of pixels, of values
// that reach both limits: whole vectors, the plain tail, and the bytes
// around the row left alone.
TEST(PixelRows, EveryRowLengthWritesExactlyItsPixels) {
    constexpr int kMost = 3 * 64 + 7;
    std::vector<uint8_t> y(kMost), c1(kMost), c2(kMost);
    uint32_t seed = 12345;
    for (int i = 0; i < kMost; ++i) {
        seed = seed * 1103515245u + 12345u;
        y[i] = static_cast<uint8_t>(seed >> 24);
        c1[i] = static_cast<uint8_t>(i % 3 == 0 ? 0 : seed >> 16);
        c2[i] = static_cast<uint8_t>(i % 5 == 0 ? 255 : seed >> 8);
    }
    for (const pcd::RowKernel& k : Kernels()) {
        for (int n = 0; n <= kMost; ++n) {
            SCOPED_TRACE(std::string(k.name) + ", " + std::to_string(n) + " pixels");
            GuardedRow bgr(3 * static_cast<size_t>(n)), ycc(3 * static_cast<size_t>(n)),
                gray(static_cast<size_t>(n));
            k.bgr(y.data(), c1.data(), c2.data(), n, bgr.out());
            k.ycc(y.data(), c1.data(), c2.data(), n, ycc.out());
            k.gray(y.data(), n, gray.out());
            EXPECT_EQ(FirstWrongBgr(y.data(), c1.data(), c2.data(), n, bgr.out()), -1);
            for (int i = 0; i < n; ++i) {
                ASSERT_EQ(ycc.out()[3 * i], y[i]);
                ASSERT_EQ(ycc.out()[3 * i + 1], c1[i]);
                ASSERT_EQ(ycc.out()[3 * i + 2], c2[i]);
                ASSERT_EQ(gray.out()[i], pcd::YccToGray(y[i]));
            }
            EXPECT_TRUE(bgr.GuardsIntact());
            EXPECT_TRUE(ycc.GuardsIntact());
            EXPECT_TRUE(gray.GuardsIntact());
        }
    }
}

}  // namespace
