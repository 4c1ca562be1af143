// Damaged coded levels: a level's row search stays inside its sectors,
// damaged rows are filled from the level below and counted, every other
// row is exactly the intact file's, and the strict setting refuses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "tests/pcdlib/hostile_helpers.h"

namespace {

using namespace pcdtest;

constexpr int kW16 = 3072;
constexpr int kH16 = 2048;

// A level read whole in raw YCC, and its damage count.
struct Read {
    int16_t status = -1;
    uint16_t damaged = 0;
    std::vector<uint8_t> pixels;
};

Read ReadLevel(const std::vector<uint8_t>& file, int16_t level, int16_t colour = PCD_YCC) {
    Read r;
    PcdImage im = 0;
    EXPECT_EQ(pcd::OpenMemoryImage(file.data(), file.size(), &im), PCD_OK);
    r.status = ReadWhole(im, level, colour, &r.pixels);
    EXPECT_EQ(PcdGetDamage(im, level, &r.damaged), PCD_OK);
    PcdClose(im);
    return r;
}

const Read& Intact16() {
    static const Read r = ReadLevel(Small().file, PCD_RES_16BASE);
    return r;
}

size_t Base16DataByte(const std::vector<uint8_t>& f) {
    return static_cast<size_t>(Base16Sector(f) + 14) * kSector;
}

// The coded rows of the intact BASE*16 stream in stream order (luma rows,
// then C1 and C2 row pairs), each as the bits from its sync to the next.
struct CodedRowSpan {
    int64_t from, to;
};
std::vector<CodedRowSpan> Base16Rows() {
    const std::vector<uint8_t>& f = Small().file;
    const std::vector<int64_t> h = RowHeaderBits(f, Base16DataByte(f));
    std::vector<CodedRowSpan> rows;
    for (size_t k = 0; k + 1 < h.size(); ++k) rows.push_back({h[k] - 24, h[k + 1] - 24});
    return rows;
}

// Which output rows of BASE*16 raw YCC depend on coded rows touched by the
// damaged bytes [from, to): a luma row for itself, a chroma row for the
// output rows its upsampling reaches. Also how many coded rows are touched.
struct Touched {
    std::vector<bool> outputRow = std::vector<bool>(kH16, false);
    int codedRows = 0;
};
Touched TouchedBy(const std::vector<std::pair<size_t, size_t>>& damage) {
    Touched t;
    const std::vector<CodedRowSpan> rows = Base16Rows();
    for (size_t k = 0; k < rows.size(); ++k) {
        bool hit = false;
        for (const auto& [from, to] : damage)
            hit |= rows[k].from < static_cast<int64_t>(to) * 8 &&
                   static_cast<int64_t>(from) * 8 < rows[k].to;
        if (!hit)
            continue;
        ++t.codedRows;
        if (k < static_cast<size_t>(kH16)) {
            t.outputRow[k] = true;
            continue;
        }
        const int cy = static_cast<int>(k - kH16) / 2;  // chroma row
        for (int y = 2 * cy - 1; y <= 2 * cy + 1; ++y)
            if (y >= 0 && y < kH16)
                t.outputRow[y] = true;
    }
    return t;
}

// Every output row that no damaged coded row reaches is the intact one.
void ExpectUntouchedRowsExact(const Read& r, const Touched& t) {
    ASSERT_EQ(r.pixels.size(), Intact16().pixels.size());
    const size_t rowBytes = kW16 * 3;
    int differing = 0;
    for (int y = 0; y < kH16; ++y) {
        const bool same =
            std::equal(r.pixels.begin() + y * rowBytes, r.pixels.begin() + (y + 1) * rowBytes,
                       Intact16().pixels.begin() + y * rowBytes);
        EXPECT_TRUE(same || t.outputRow[y]) << "row " << y << " changed";
        differing += same ? 0 : 1;
    }
    EXPECT_GT(differing, 0) << "the damage shows nowhere";
}

std::vector<uint8_t> Damaged(const std::vector<std::pair<size_t, size_t>>& zeroed) {
    std::vector<uint8_t> f = Small().file;
    for (const auto& [from, to] : zeroed) std::memset(f.data() + from, 0, to - from);
    return f;
}

// ---- the row search stays inside its level ----------------------------------

TEST(PcdlibDamage, Base4StreamOfOnesDoesNotBorrowTheBase16Rows) {
    std::vector<uint8_t> f = Small().file;
    const size_t s16 = static_cast<size_t>(Base16Sector(f)) * kSector;
    std::memset(f.data() + 389 * kSector, 0xFF, s16 - 389 * kSector);
    for (int16_t strict : {1, 0}) {
        ASSERT_EQ(PcdSetStrict(strict), PCD_OK);
        EXPECT_EQ(ReadLevel(f, PCD_RES_4BASE, PCD_GRAY).status, PCD_ERR_CORRUPT);
        EXPECT_EQ(ReadLevel(f, PCD_RES_16BASE).status, PCD_ERR_CORRUPT);
    }
}

// ---- damaged rows filled from below ----------------------------------------

TEST(PcdlibDamage, DamagedBase16RowsAreFilledCountedAndTheRestExact) {
    const size_t data = Base16DataByte(Small().file);
    const std::vector<CodedRowSpan> rows = Base16Rows();
    const size_t stream = static_cast<size_t>(rows.back().to / 8) - data;
    const size_t row700 = static_cast<size_t>(rows[700].from / 8);
    std::vector<std::pair<size_t, size_t>> every48th;
    for (size_t s = data + 5 * kSector; s + kSector < data + stream; s += 48 * kSector)
        every48th.push_back({s, s + kSector});
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, size_t>> damage;  // byte ranges changed
        std::function<void(std::vector<uint8_t>&)> apply;
    } cases[] = {
        {"one bit of a luma row's sync",
         {{row700 + 1, row700 + 2}},
         [&](std::vector<uint8_t>& f) { f[row700 + 1] ^= 0x10; }},
        {"one bit amid the codes of a luma row",
         {{(row700 + rows[701].from / 8) / 2, (row700 + rows[701].from / 8) / 2 + 1}},
         [&](std::vector<uint8_t>& f) { f[(row700 + rows[701].from / 8) / 2] ^= 0x04; }},
        {"one sector zeroed", {{data + stream / 3 * 2 / kSector * kSector, 0}}, nullptr},
        {"every 48th sector zeroed", every48th, nullptr},
    };
    cases[2].damage[0].second = cases[2].damage[0].first + kSector;
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> f = c.apply ? Small().file : Damaged(c.damage);
        if (c.apply)
            c.apply(f);
        const Touched t = TouchedBy(c.damage);
        ASSERT_GT(t.codedRows, 0);
        ASSERT_EQ(PcdSetStrict(0), PCD_OK);
        const Read r = ReadLevel(f, PCD_RES_16BASE);
        ASSERT_EQ(r.status, PCD_OK);
        EXPECT_LE(r.damaged, t.codedRows);
        ExpectUntouchedRowsExact(r, t);
        // Read in strips through the row index: the same pixels.
        ASSERT_EQ(PcdSetMemoryLimit(0), PCD_OK);
        const Read banded = ReadLevel(f, PCD_RES_16BASE);
        ASSERT_EQ(PcdSetMemoryLimit(INT32_MAX), PCD_OK);
        EXPECT_EQ(banded.status, PCD_OK);
        EXPECT_EQ(banded.damaged, r.damaged);
        EXPECT_TRUE(banded.pixels == r.pixels);
        // Strict: refused exactly when rows were filled.
        ASSERT_EQ(PcdSetStrict(1), PCD_OK);
        EXPECT_EQ(ReadLevel(f, PCD_RES_16BASE).status, r.damaged > 0 ? PCD_ERR_CORRUPT : PCD_OK);
        ASSERT_EQ(PcdSetStrict(0), PCD_OK);
    }
}

TEST(PcdlibDamage, ALostRowShowsTheLevelBelowUpsampled) {
    // Row 700's sync broken: its luma is BASE*4 row 350 widened, with the
    // even columns copied and the odd ones the rounded mean of neighbours.
    std::vector<uint8_t> f = Small().file;
    const size_t row700 = static_cast<size_t>(Base16Rows()[700].from / 8);
    f[row700 + 1] ^= 0x10;
    const Read r = ReadLevel(f, PCD_RES_16BASE);
    ASSERT_EQ(r.status, PCD_OK);
    EXPECT_EQ(r.damaged, 1);
    const Read below = ReadLevel(f, PCD_RES_4BASE);
    ASSERT_EQ(below.status, PCD_OK);
    const uint8_t* low = below.pixels.data() + 350 * 1536 * 3;
    const uint8_t* out = r.pixels.data() + 700 * kW16 * 3;
    for (int x = 0; x + 1 < 1536; ++x) {
        ASSERT_EQ(out[6 * x], low[3 * x]) << x;
        ASSERT_EQ(out[6 * x + 3], (low[3 * x] + low[3 * x + 3] + 1) >> 1) << x;
    }
}

TEST(PcdlibDamage, TooManyDamagedRowsAreCorrupt) {
    const size_t data = Base16DataByte(Small().file);
    std::vector<std::pair<size_t, size_t>> everyThird;
    for (size_t s = data; s + kSector < Small().file.size(); s += 3 * kSector)
        everyThird.push_back({s, s + kSector});
    EXPECT_EQ(ReadLevel(Damaged(everyThird), PCD_RES_16BASE).status, PCD_ERR_CORRUPT);
}

TEST(PcdlibDamage, DamagedBase4RowsAreCountedAtTheirLevel) {
    const std::vector<uint8_t>& intact = Small().file;
    const size_t s = 389 * kSector + 40 * kSector;
    const std::vector<uint8_t> f = Damaged({{s, s + kSector}});
    const Read r4 = ReadLevel(f, PCD_RES_4BASE, PCD_GRAY);
    ASSERT_EQ(r4.status, PCD_OK);
    EXPECT_GT(r4.damaged, 0);
    const Read ok4 = ReadLevel(intact, PCD_RES_4BASE, PCD_GRAY);
    int differing = 0;
    for (int y = 0; y < 1024; ++y)
        differing += std::equal(r4.pixels.begin() + y * 1536, r4.pixels.begin() + (y + 1) * 1536,
                                ok4.pixels.begin() + y * 1536)
                         ? 0
                         : 1;
    EXPECT_GT(differing, 0);
    EXPECT_LE(differing, r4.damaged + 1);  // a damaged row may end in the next
    // BASE*16 reads on it; its own rows are whole.
    const Read r5 = ReadLevel(f, PCD_RES_16BASE);
    EXPECT_EQ(r5.status, PCD_OK);
    EXPECT_EQ(r5.damaged, 0);
}

TEST(PcdlibDamage, ImageZeroTellsTheCountsOfTheImageClosedLast) {
    std::vector<uint8_t> f = Small().file;
    const size_t row700 = static_cast<size_t>(Base16Rows()[700].from / 8);
    f[row700 + 1] ^= 0x10;
    const size_t s4 = 389 * kSector + 40 * kSector;
    std::memset(f.data() + s4, 0, kSector);
    PcdImage damaged = 0, other = 0;
    ASSERT_EQ(pcd::OpenMemoryImage(f.data(), f.size(), &damaged), PCD_OK);
    std::vector<uint8_t> pixels;
    ASSERT_EQ(ReadWhole(damaged, PCD_RES_16BASE, PCD_RGB, &pixels), PCD_OK);
    uint16_t own[6] = {};
    for (int16_t level = 0; level <= 5; ++level)
        ASSERT_EQ(PcdGetDamage(damaged, level, &own[level]), PCD_OK);
    ASSERT_EQ(own[5], 1);
    ASSERT_GT(own[4], 0);
    // Another image opened meanwhile changes nothing; closing it does.
    ASSERT_EQ(pcd::OpenMemoryImage(Small().file.data(), Small().file.size(), &other), PCD_OK);
    ASSERT_EQ(PcdClose(damaged), PCD_OK);
    for (int16_t level = 0; level <= 5; ++level) {
        uint16_t rows = 999;
        EXPECT_EQ(PcdGetDamage(0, level, &rows), PCD_OK);
        EXPECT_EQ(rows, own[level]) << "level " << level;
    }
    ASSERT_EQ(PcdClose(other), PCD_OK);
    uint16_t rows = 999;
    EXPECT_EQ(PcdGetDamage(0, 5, &rows), PCD_OK);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(PcdGetDamage(0, 6, &rows), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdGetDamage(0, 5, nullptr), PCD_ERR_ARGUMENT);
}

TEST(PcdlibDamage, TheCountOperationChecksItsArguments) {
    PcdImage im = 0;
    ASSERT_EQ(pcd::OpenMemoryImage(Small().file.data(), Small().file.size(), &im), PCD_OK);
    uint16_t rows = 7;
    for (int16_t level = 0; level <= 5; ++level) {
        EXPECT_EQ(PcdGetDamage(im, level, &rows), PCD_OK);
        EXPECT_EQ(rows, 0);
    }
    EXPECT_EQ(PcdGetDamage(im, 6, &rows), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdGetDamage(im, -1, &rows), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdGetDamage(im, 5, nullptr), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdClose(im), PCD_OK);
    EXPECT_EQ(PcdGetDamage(im, 5, &rows), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdSetStrict(2), PCD_ERR_ARGUMENT);
}

}  // namespace
