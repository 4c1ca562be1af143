// The row syncs found side by side are those found in order: runs of ones
// across the spans' bounds, long filler runs, syncs at every bit offset,
// and more syncs than a span holds.
#include "sync_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/pcdlib/hostile_helpers.h"

namespace {

struct Found {
    bool ok = false;
    std::vector<std::pair<int64_t, uint16_t>> syncs;
};

Found Scan(const std::vector<uint8_t>& bytes, int64_t fromBit, int64_t endBit, int max,
           int threads) {
    pcd::MemorySource* source = pcd::NewMemorySource(bytes.data(), bytes.size());
    pcd::Buffer<pcd::SyncAt> out;
    int n = 0;
    Found f;
    f.ok = threads == 1 ? pcd::ScanSyncs(source, fromBit, endBit, &out, max, &n)
                        : pcd::ScanSyncsSideBySide(source, fromBit, endBit, &out, max, &n, threads);
    for (int i = 0; f.ok && i < n; ++i) f.syncs.emplace_back(out[i].codes, out[i].header);
    source->Destroy();
    return f;
}

// Random bytes with few 0xFF, syncs put at random bit offsets with random
// headers, and runs of 0xFF of 1 to 40 bytes around every byte in `near`.
std::vector<uint8_t> Stream(size_t size, int syncs, const std::vector<int64_t>& near,
                            uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> f(size);
    for (uint8_t& b : f) b = static_cast<uint8_t>(rng() % 255);
    for (int k = 0; k < syncs; ++k) {
        const int64_t bit = static_cast<int64_t>(rng() % ((size - 8) * 8));
        pcdtest::PutBits(f, bit, 0xFFFFFE, 24);
        pcdtest::PutBits(f, bit + 24, rng() & 0xFFFF, 16);
    }
    for (const int64_t at : near) {
        for (int64_t d = -6; d <= 6; ++d) {
            const int length = 1 + static_cast<int>(rng() % 40);
            const int64_t first = at + d - static_cast<int64_t>(rng() % 3) * length / 2;
            for (int64_t i = first; i < first + length; ++i)
                if (i >= 0 && i < static_cast<int64_t>(size))
                    f[static_cast<size_t>(i)] = 0xFF;
            if (first + length < static_cast<int64_t>(size))
                f[static_cast<size_t>(first + length)] = static_cast<uint8_t>(rng() & 0xFE);
            d += length / 8;
        }
    }
    return f;
}

// The spans' bounds for `threads` (as the scan cuts the stream), and a
// few more.
std::vector<int64_t> Bounds(int64_t from, int64_t end, int threads) {
    std::vector<int64_t> at;
    for (int spans : {threads * 2, threads * 2 - 1, 3})
        for (int k = 1; k < spans; ++k) at.push_back(from + (end - from) * k / spans);
    return at;
}

TEST(PcdlibSyncScan, SideBySideFindsTheSyncsFoundInOrder) {
    constexpr size_t kSize = 2 << 20;
    for (int threads : {2, 3, 8, 13}) {
        for (const auto& [from, end] : {std::pair<int64_t, int64_t>{0, kSize * 8},
                                        {8 * 1000, kSize * 8 - 12345},
                                        {8 * 333, kSize * 8 / 2}}) {
            SCOPED_TRACE(testing::Message()
                         << threads << " threads, bits " << from << " to " << end);
            const std::vector<uint8_t> f =
                Stream(kSize, 3000, Bounds(from / 8, (end + 7) / 8, threads), threads);
            const Found one = Scan(f, from, end, 20000, 1);
            ASSERT_TRUE(one.ok);
            ASSERT_GT(one.syncs.size(), 1000u);
            const Found many = Scan(f, from, end, 20000, threads);
            ASSERT_TRUE(many.ok);
            EXPECT_TRUE(many.syncs == one.syncs) << many.syncs.size() << " vs " << one.syncs.size();
        }
    }
}

TEST(PcdlibSyncScan, RunsEndingAroundSpanBoundsAreFound) {
    constexpr size_t kSize = 1 << 20;
    constexpr int kThreads = 4;  // eight spans
    for (int64_t delta = -4; delta <= 4; ++delta) {
        for (int length : {2, 3, 4, 24}) {
            for (uint8_t last : {0x00, 0x7E, 0xFE}) {
                std::vector<uint8_t> f(kSize, 0x5A);
                for (int64_t bound : Bounds(0, kSize, kThreads)) {
                    const int64_t end = bound + delta;  // the byte after the run
                    for (int64_t i = end - length; i < end; ++i) f[static_cast<size_t>(i)] = 0xFF;
                    f[static_cast<size_t>(end)] = last;
                }
                const Found one = Scan(f, 0, kSize * 8, 1000, 1);
                const Found many = Scan(f, 0, kSize * 8, 1000, kThreads);
                ASSERT_TRUE(one.ok && many.ok);
                EXPECT_TRUE(many.syncs == one.syncs)
                    << "runs of " << length << " ending " << delta << " from the bounds, then "
                    << int{last} << ": " << many.syncs.size() << " vs " << one.syncs.size();
            }
        }
    }
}

TEST(PcdlibSyncScan, LongRunsOfOnesAcrossTheSpansAreOneSync) {
    constexpr size_t kSize = 1 << 20;
    std::vector<uint8_t> f(kSize, 0x11);
    // Filler of ones over most of the stream, ending in 0x7F then a header.
    for (size_t i = 1000; i < kSize - 5000; ++i) f[i] = 0xFF;
    f[kSize - 5000] = 0x7F;
    for (int threads : {2, 4, 8}) {
        const Found one = Scan(f, 0, kSize * 8, 100, 1);
        const Found many = Scan(f, 0, kSize * 8, 100, threads);
        ASSERT_TRUE(one.ok && many.ok);
        ASSERT_EQ(one.syncs.size(), 1u);
        EXPECT_TRUE(many.syncs == one.syncs) << threads;
    }
}

TEST(PcdlibSyncScan, MoreSyncsThanASpanHoldsGiveTheSameAnswer) {
    constexpr size_t kSize = 2 << 20;
    // Every sync in the first tenth of the stream.
    std::vector<uint8_t> f = Stream(kSize / 10, 4000, {}, 7);
    f.resize(kSize, 0x22);
    const Found one = Scan(f, 0, kSize * 8, 8000, 1);
    ASSERT_TRUE(one.ok);
    for (int threads : {2, 8}) {
        const Found many = Scan(f, 0, kSize * 8, 8000, threads);
        ASSERT_TRUE(many.ok);
        EXPECT_TRUE(many.syncs == one.syncs);
        // One fewer allowed than there are: refused either way.
        const int max = static_cast<int>(one.syncs.size()) - 1;
        EXPECT_FALSE(Scan(f, 0, kSize * 8, max, 1).ok);
        EXPECT_FALSE(Scan(f, 0, kSize * 8, max, threads).ok);
    }
}

}  // namespace
