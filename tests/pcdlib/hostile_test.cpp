// Malformed and truncated files: every failure is a status from 3000 to
// 3005, nothing is read outside the file (each file lies in a heap block of
// exactly its size, so the sanitizers catch any stray read), and nothing
// leaks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/pcdlib/hostile_helpers.h"

namespace {

using namespace pcdtest;

TEST(PcdlibHostile, TruncatedAtSampledSectorBoundaries) {
    const int64_t total = static_cast<int64_t>(Small().file.size()) / kSector;
    const int64_t s16 = Base16Sector(Small().file);
    std::vector<int64_t> cuts = {0,        1,        2,        3,         4,    21,      22,
                                 23,       94,       95,       96,        383,  384,     385,
                                 388,      389,      390,      s16 - 1,   s16,  s16 + 1, s16 + 12,
                                 s16 + 13, s16 + 14, s16 + 15, total - 1, total};
    for (int64_t k = 400; k < total; k += 97) cuts.push_back(k);
    for (int64_t k : cuts) {
        SCOPED_TRACE(k);
        CheckTruncated(k);
    }
}

TEST(PcdlibHostile, WrongSignatureAndTinyFiles) {
    std::vector<uint8_t> f = Small().file;
    f[0x800] = 'X';
    EXPECT_EQ(ReadEverything(f).open, PCD_ERR_FORMAT);
    EXPECT_EQ(ReadEverything({}).open, PCD_ERR_FORMAT);
    EXPECT_EQ(ReadEverything(std::vector<uint8_t>(0x806, 0)).open, PCD_ERR_FORMAT);
    std::vector<uint8_t> sig(0x807, 0);
    std::memcpy(sig.data() + 0x800, "PCD_IPI", 7);
    EXPECT_EQ(ReadEverything(sig).open, PCD_ERR_TRUNCATED);
}

// Patches bytes of a copy of the small fixture.
std::vector<uint8_t> Patched(size_t offset, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> f = Small().file;
    size_t i = offset;
    for (uint8_t b : bytes) f[i++] = b;
    return f;
}

TEST(PcdlibHostile, CorruptHuffmanTables) {
    const size_t t4 = 388 * kSector;
    const size_t t16 = static_cast<size_t>(Base16Sector(Small().file) + 12) * kSector;
    struct {
        const char* what;
        std::vector<uint8_t> file;
        int level;
        int16_t status;
    } cases[] = {
        {"BASE*4 code of 17 bits", Patched(t4 + 1, {16}), 4, PCD_ERR_CORRUPT},
        {"BASE*4 count past the real entries", Patched(t4, {255}), 4, PCD_ERR_CORRUPT},
        {"BASE*4 first two entries the same code",
         Patched(t4 + 1, {1, 0x40, 0x00, 0, 1, 0x40, 0x00, 1}), 4, PCD_ERR_CORRUPT},
        {"BASE*16 luma code of 200 bits", Patched(t16 + 1, {199}), 5, PCD_ERR_CORRUPT},
        {"BASE*16 tables all 0xFF", Patched(t16, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 5,
         PCD_ERR_CORRUPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome o = ReadEverything(c.file);
        ASSERT_EQ(o.open, 0);
        ASSERT_TRUE(o.mask & (1u << c.level));
        for (int colour = 0; colour < 4; ++colour)
            EXPECT_EQ(o.read[c.level][colour].status, c.status) << colour;
        // The levels below are untouched.
        EXPECT_EQ(o.read[3][PCD_YCC].status, 0);
    }
}

TEST(PcdlibHostile, IncompleteTableMeetsAnUnknownCode) {
    // Dropping the last entry of the BASE*4 table leaves codes in the
    // stream that the table no longer has.
    std::vector<uint8_t> f = Small().file;
    const size_t t4 = 388 * kSector;
    ASSERT_GT(f[t4], 0);
    f[t4] = static_cast<uint8_t>(f[t4] - 1);
    Outcome o = ReadEverything(f);
    EXPECT_EQ(o.read[4][PCD_YCC].status, PCD_ERR_CORRUPT);
    EXPECT_EQ(o.read[5][PCD_YCC].status, PCD_ERR_CORRUPT);  // built on BASE*4
}

// Headers of the first coded row of the BASE*4 stream. Strict reading
// refuses each; otherwise a lost row is filled from the level below, and
// a stream without rows stays corrupt.
TEST(PcdlibHostile, CorruptRowHeaders) {
    const size_t s4 = 389 * kSector;
    struct {
        const char* what;
        std::vector<uint8_t> file;
        int16_t strict;
        int16_t lenient;
    } cases[] = {
        // The stream starts with the sync FF FF FE, then plane and row.
        {"plane 1 in the first row", Patched(s4 + 3, {0x40, 0x00}), PCD_ERR_CORRUPT, PCD_OK},
        {"row 8191: the stream ends before any row", Patched(s4 + 3, {0x3F, 0xFE}), PCD_ERR_CORRUPT,
         PCD_ERR_CORRUPT},
        {"row 1024 (the height) first", Patched(s4 + 3, {0x08, 0x00}), PCD_ERR_CORRUPT,
         PCD_ERR_CORRUPT},
        {"first sync destroyed: row 0 never given", Patched(s4, {0x00, 0x00, 0x00}),
         PCD_ERR_CORRUPT, PCD_OK},
        {"row 0 given as row 1023 (row 1023 twice, row 0 missing)", Patched(s4 + 3, {0x07, 0xFE}),
         PCD_ERR_CORRUPT, PCD_OK},
        {"chroma row in BASE*4", Patched(s4 + 3, {0x80, 0x00}), PCD_ERR_CORRUPT, PCD_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int16_t strict : {1, 0}) {
            ASSERT_EQ(PcdSetStrict(strict), PCD_OK);
            Outcome o = ReadEverything(c.file);
            ASSERT_EQ(o.open, 0);
            const int16_t expected = strict ? c.strict : c.lenient;
            EXPECT_EQ(o.read[4][PCD_YCC].status, expected) << "strict " << strict;
            EXPECT_EQ(o.read[4][PCD_GRAY].status, expected) << "strict " << strict;
        }
    }
}

TEST(PcdlibHostile, Base16StreamEndingAmongItsChromaRowsIsCorrupt) {
    // The stream ends (a row number equal to the height) after some of
    // its chroma rows: the rest are missing.
    std::vector<uint8_t> f = Small().file;
    const std::vector<int64_t> headers =
        RowHeaderBits(f, static_cast<size_t>(Base16Sector(f) + 14) * kSector);
    ASSERT_EQ(headers.size(), 2048u + 2 * 1024u + 1u);
    PutBits(f, headers[2048 + 20] + 2, 2048, 13);
    Outcome o = ReadEverything(f);
    ASSERT_EQ(o.open, 0);
    EXPECT_EQ(o.read[5][PCD_YCC].status, PCD_ERR_CORRUPT);
    EXPECT_EQ(o.read[5][PCD_RGB].status, PCD_ERR_CORRUPT);
    EXPECT_EQ(o.read[4][PCD_YCC].status, 0);
}

TEST(PcdlibHostile, RandomDamageInTablesAndStreams) {
    const std::vector<uint8_t>& full = Small().file;
    const size_t s16 = static_cast<size_t>(Base16Sector(full)) * kSector;
    std::mt19937 rng(1234);
    for (int trial = 0; trial < 24; ++trial) {
        SCOPED_TRACE(trial);
        std::vector<uint8_t> f = full;
        // Hit the BASE*4 table and stream, then the BASE*16 tables and stream.
        const size_t lo = trial % 2 ? 388 * kSector : s16 + 12 * kSector;
        const size_t hi = trial % 2 ? s16 : f.size();
        std::uniform_int_distribution<size_t> where(lo, hi - 1);
        for (int k = 0; k < 1 + trial % 5; ++k)
            f[where(rng)] ^= static_cast<uint8_t>(1u << (rng() % 8));
        ReadEverything(f, false);
    }
}

TEST(PcdlibHostile, MissingBase16ThatTheHeaderClaims) {
    std::vector<uint8_t> f = Small().file;
    const int64_t s16 = Base16Sector(f);
    ASSERT_EQ((f[0xE02] >> 2) & 3, 2);  // claims BASE*16
    f.resize(static_cast<size_t>(s16) * kSector);
    Outcome o = ReadEverything(f);
    ASSERT_EQ(o.open, 0);
    EXPECT_EQ(o.mask, 0x1Eu);
    EXPECT_EQ(o.read[4][PCD_YCC].status, 0);
    // The same with the header naming a sector past the end.
    std::vector<uint8_t> g = Small().file;
    g.resize(static_cast<size_t>(s16 + 5) * kSector);
    pcd::WriteU16(g.data() + 0xE03, static_cast<uint16_t>(s16 + 100));
    std::memset(g.data() + s16 * kSector, 0, 32);  // no attribute sector to find
    Outcome p = ReadEverything(g);
    EXPECT_EQ(p.mask, 0x1Eu);
}

TEST(PcdlibHostile, HeaderNamingAWrongBase16SectorIsNotFollowedBlindly) {
    // 0xE03 names a sector inside the BASE*4 data: the library looks for
    // the attribute sector (32 bytes 0xFF) after the BASE*4 stream instead.
    std::vector<uint8_t> f = Small().file;
    pcd::WriteU16(f.data() + 0xE03, 395);
    Outcome o = ReadEverything(f, false);
    EXPECT_EQ(o.mask, 0x3Eu);
    EXPECT_EQ(o.read[5][PCD_YCC].status, 0);
    EXPECT_EQ(o.read[5][PCD_YCC].pixels, Reference().read[5][PCD_YCC].pixels);
}

TEST(PcdlibHostile, FillerInAHugeFileIsBounded) {
    // The BASE*4 stream replaced by 48 MB of zeros and then ones: the
    // search for row syncs gives up after the longest stream a level can
    // have instead of scanning the whole file.
    std::vector<uint8_t> f(Small().file.begin(), Small().file.begin() + 389 * kSector);
    f.resize(f.size() + 32 * 1024 * 1024, 0x00);
    f.resize(f.size() + 16 * 1024 * 1024, 0xFF);
    Outcome o = ReadEverything(f, false);
    ASSERT_EQ(o.open, 0);
    EXPECT_EQ(o.mask, 0x1Eu);
    EXPECT_EQ(o.read[4][PCD_YCC].status, PCD_ERR_CORRUPT);
}

}  // namespace
