// Reads on several threads: the same pixels and statuses as on one, the
// callbacks on the caller's thread, and the memory given back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "file_map.h"
#include "image_file.h"
#include "tests/pcdlib/hostile_helpers.h"

namespace {

using namespace pcdtest;

// Every level in every colour code with `threads`, whole and (`limit`) in
// the row index's bands.
Outcome ReadWith(const std::vector<uint8_t>& file, int16_t threads, int32_t limit = INT32_MAX) {
    EXPECT_EQ(PcdSetThreads(threads), PCD_OK);
    EXPECT_EQ(PcdSetMemoryLimit(limit), PCD_OK);
    Outcome o = ReadEverything(file);
    EXPECT_EQ(PcdSetThreads(1), PCD_OK);
    EXPECT_EQ(PcdSetMemoryLimit(INT32_MAX), PCD_OK);
    return o;
}

void ExpectSame(const Outcome& a, const Outcome& b) {
    EXPECT_EQ(a.open, b.open);
    EXPECT_EQ(a.mask, b.mask);
    for (int level = 1; level <= 5; ++level) {
        for (int colour = 0; colour < 4; ++colour) {
            SCOPED_TRACE(testing::Message() << "level " << level << " colour " << colour);
            EXPECT_EQ(a.read[level][colour].status, b.read[level][colour].status);
            EXPECT_TRUE(a.read[level][colour].pixels == b.read[level][colour].pixels);
        }
    }
}

std::vector<uint8_t> WithZeroedSector(const std::vector<uint8_t>& f, size_t sector) {
    std::vector<uint8_t> g = f;
    std::memset(g.data() + sector * kSector, 0, kSector);
    return g;
}

TEST(PcdlibThreads, EveryLevelAndColourCodeIsTheSameOnEightThreadsAsOnOne) {
    const std::vector<uint8_t>& noisy = Fixture().file;
    const size_t s16 = static_cast<size_t>(Base16Sector(Small().file));
    struct {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"noisy", noisy},
        {"smooth", Small().file},
        {"a damaged BASE*16 sector", WithZeroedSector(Small().file, s16 + 200)},
        {"a damaged BASE*4 sector", WithZeroedSector(Small().file, 450)},
        {"a damaged BASE*16 table", WithZeroedSector(Small().file, s16 + 12)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome one = ReadWith(c.file, 1);
        ExpectSame(ReadWith(c.file, 8), one);
        ExpectSame(ReadWith(c.file, 3, 0), one);  // in bands
    }
}

// A task's rows are decoded two side by side; on 7 and 11 threads tasks
// hold an odd number of rows (27 and 17 of BASE*16, 13 and 8 of BASE*4, the
// last task fewer), so a task's last row is decoded alone and pairs fall
// across the planes' boundaries at other rows than on 8.
TEST(PcdlibThreads, TasksOfOddLengthsGiveTheSameAsOneThread) {
    const std::vector<uint8_t>& noisy = Fixture().file;
    const Outcome one = ReadWith(noisy, 1);
    for (int16_t threads : {7, 11}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        ExpectSame(ReadWith(noisy, threads), one);
    }
}

// ---- reads that start at BASE*16 ----------------------------------------
// Their first round reads BASE and fills BASE*4's table and finds its syncs
// at once, the next decodes BASE*4's rows and makes its chroma, another
// fills BASE*16's tables and finds its syncs. The reads after the first, on
// the same image, answer from the cache or from the failure policy.
struct Sequence {
    LevelRead reads[4];
    uint16_t damage[2] = {};  // BASE*4, BASE*16
};

Sequence ReadBase16First(PcdImage im) {
    const std::pair<int16_t, int16_t> reads[4] = {{PCD_RES_16BASE, PCD_RGB},
                                                  {PCD_RES_4BASE, PCD_YCC},
                                                  {PCD_RES_16BASE, PCD_GRAY},
                                                  {PCD_RES_BASE, PCD_YCC}};
    Sequence s;
    for (int i = 0; i < 4; ++i)
        s.reads[i].status = ReadWhole(im, reads[i].first, reads[i].second, &s.reads[i].pixels);
    EXPECT_EQ(PcdGetDamage(im, PCD_RES_4BASE, &s.damage[0]), PCD_OK);
    EXPECT_EQ(PcdGetDamage(im, PCD_RES_16BASE, &s.damage[1]), PCD_OK);
    return s;
}

void ExpectSame(const Sequence& a, const Sequence& b) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(a.reads[i].status, b.reads[i].status) << "read " << i;
        EXPECT_TRUE(a.reads[i].pixels == b.reads[i].pixels) << "read " << i;
    }
    EXPECT_EQ(a.damage[0], b.damage[0]);
    EXPECT_EQ(a.damage[1], b.damage[1]);
}

Sequence ReadBase16FirstInMemory(const std::vector<uint8_t>& file, int16_t threads) {
    EXPECT_EQ(PcdSetThreads(threads), PCD_OK);
    PcdImage im = 0;
    EXPECT_EQ(pcd::OpenMemoryImage(file.data(), file.size(), &im), PCD_OK);
    Sequence s = ReadBase16First(im);
    PcdClose(im);
    EXPECT_EQ(PcdSetThreads(1), PCD_OK);
    return s;
}

std::vector<uint8_t> Patched(std::vector<uint8_t> f, size_t at, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), f.begin() + static_cast<ptrdiff_t>(at));
    return f;
}

TEST(PcdlibThreads, AReadStartingAtBase16IsTheSameOnEightThreadsAsOnOne) {
    const std::vector<uint8_t>& small = Small().file;
    const size_t s16 = static_cast<size_t>(Base16Sector(small));
    const size_t t4 = static_cast<size_t>(pcd::kBase4Table) * kSector;
    const size_t t16 = (s16 + pcd::kBase16TableRel) * kSector;
    // BASE*16's C1 table follows its luma table.
    const size_t c1 = t16 + 1 + (small[t16] + 1u) * pcd::kTableEntryBytes;
    std::vector<uint8_t> ones = small;
    std::memset(ones.data() + pcd::kBase4Data * kSector, 0xFF,
                s16 * kSector - pcd::kBase4Data * kSector);
    const std::vector<uint8_t> twoSameCodes = {1, 0x40, 0x00, 0, 1, 0x40, 0x00, 1};
    pcdw::WriterOptions lumaOnly;
    lumaOnly.base16Chroma = false;
    pcdw::Encoded noChroma;
    std::string error;
    ASSERT_TRUE(pcdw::EncodeYcc(MakePlanes(), lumaOnly, &noChroma, &error)) << error;
    const size_t lastSector = small.size() / kSector - 1;
    struct {
        const char* what;
        std::vector<uint8_t> file;
        int16_t strict;
        int16_t first;  // the first read's status
    } cases[] = {
        {"noisy", Fixture().file, 0, PCD_OK},
        {"a damaged BASE*4 sector", WithZeroedSector(small, 450), 0, PCD_OK},
        {"a damaged BASE*4 sector, strict", WithZeroedSector(small, 450), 1, PCD_ERR_CORRUPT},
        {"a damaged BASE*16 sector", WithZeroedSector(small, s16 + 200), 0, PCD_OK},
        {"a damaged BASE*16 chroma sector", WithZeroedSector(small, lastSector - 40), 0, PCD_OK},
        {"BASE*16 without chroma residuals", noChroma.file, 0, PCD_OK},
        {"a damaged BASE*16 sector, strict", WithZeroedSector(small, s16 + 200), 1,
         PCD_ERR_CORRUPT},
        {"a BASE*4 stream of ones (false syncs)", ones, 0, PCD_ERR_CORRUPT},
        {"a BASE*4 code of 17 bits", Patched(small, t4 + 1, {16}), 0, PCD_ERR_CORRUPT},
        {"a BASE*4 table with two same codes", Patched(small, t4 + 1, twoSameCodes), 0,
         PCD_ERR_CORRUPT},
        {"a BASE*16 luma code of 200 bits", Patched(small, t16 + 1, {199}), 0, PCD_ERR_CORRUPT},
        {"a BASE*16 C1 table with two same codes", Patched(small, c1 + 1, twoSameCodes), 0,
         PCD_ERR_CORRUPT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(PcdSetStrict(c.strict), PCD_OK);
        const Sequence one = ReadBase16FirstInMemory(c.file, 1);
        EXPECT_EQ(one.reads[0].status, c.first);
        for (int16_t threads : {8, 3}) ExpectSame(ReadBase16FirstInMemory(c.file, threads), one);
        ASSERT_EQ(PcdSetStrict(0), PCD_OK);
    }
}

// A file that shrinks after it was opened: the reads past its new end
// fail (the BASE rows, a table, the spans of a sync scan), in the first
// round of a read or in a later one, as they fail on one thread.
TEST(PcdlibThreads, AFileCutShortAfterOpeningFailsAsOnOneThread) {
    const std::vector<uint8_t>& small = Small().file;
    const int64_t s16 = Base16Sector(small);
    const int64_t base = pcd::FileMap::UncodedOffset(pcd::kLevelBase);
    struct {
        const char* what;
        int64_t cut;
        int16_t first;  // the first read's status
    } cases[] = {
        {"in the BASE rows", base + pcd::FileMap::UncodedBytes(pcd::kLevelBase) / 2,
         PCD_ERR_TRUNCATED},
        {"in BASE*4's table", pcd::kBase4Table * kSector + 100, PCD_ERR_TRUNCATED},
        // (The reader in order meets the cut where its block is read.)
        {"in BASE*4's rows", (pcd::kBase4Data + s16) / 2 * kSector + 1000, PCD_ERR_CORRUPT},
        {"in BASE*16's rows",
         ((s16 + pcd::kBase16DataRel) * kSector + static_cast<int64_t>(small.size())) / 2,
         PCD_ERR_TRUNCATED},
        {"not at all", static_cast<int64_t>(small.size()), PCD_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sequence got[2];
        for (int k = 0; k < 2; ++k) {
            const TempFile file(small);
            EXPECT_EQ(PcdSetThreads(k == 0 ? 1 : 8), PCD_OK);
            PcdImage im = 0;
            ASSERT_EQ(PcdOpen(file.c_str(), &im), PCD_OK);
            ASSERT_EQ(truncate(file.c_str(), c.cut), 0);
            got[k] = ReadBase16First(im);
            PcdClose(im);
            EXPECT_EQ(PcdSetThreads(1), PCD_OK);
        }
        EXPECT_EQ(got[0].reads[0].status, c.first);
        ExpectSame(got[1], got[0]);
    }
}

struct CallbackThreads {
    std::thread::id caller = std::this_thread::get_id();
    int abortCalls = 0;
    int progressCalls = 0;
    bool elsewhere = false;
    int abortAt = -1;
};

int16_t OnAbort(void* data) {
    auto* c = static_cast<CallbackThreads*>(data);
    c->elsewhere |= std::this_thread::get_id() != c->caller;
    return ++c->abortCalls == c->abortAt ? 1 : 0;
}

void OnProgress(int16_t, int16_t, void* data) {
    auto* c = static_cast<CallbackThreads*>(data);
    c->elsewhere |= std::this_thread::get_id() != c->caller;
    ++c->progressCalls;
}

// Small() opened at BASE*16, asking `c` whether to stop.
PcdImage OpenAsking(CallbackThreads* c) {
    PcdImage im = 0;
    EXPECT_EQ(pcd::OpenMemoryImage(Small().file.data(), Small().file.size(), &im), PCD_OK);
    EXPECT_EQ(PcdSetResolution(im, PCD_RES_16BASE), PCD_OK);
    EXPECT_EQ(PcdSetAbortProc(im, OnAbort, c), PCD_OK);
    return im;
}

// The callbacks of a BASE*16 RGB read of the top `rows` rows (the rows
// in `out` when given).
CallbackThreads ReadTop(int16_t threads, int rows, int abortAt, int16_t* status,
                        std::vector<uint8_t>* pixels = nullptr) {
    CallbackThreads c;
    c.abortAt = abortAt;
    const PcdImage im = OpenAsking(&c);
    EXPECT_EQ(PcdSetProgressProc(im, OnProgress, &c), PCD_OK);
    EXPECT_EQ(PcdSetThreads(threads), PCD_OK);
    std::vector<uint8_t> out;
    *status = ReadRows(im, PcdRect{0, 0, 3072, static_cast<int16_t>(rows)}, 3072 * 3, &out);
    EXPECT_EQ(PcdSetThreads(1), PCD_OK);
    PcdClose(im);
    if (pixels != nullptr)
        *pixels = std::move(out);
    return c;
}

TEST(PcdlibThreads, CallbacksRunOnTheCallersThreadAsOftenAsOnOne) {
    int16_t st = 0;
    const CallbackThreads one = ReadTop(1, 300, -1, &st);
    ASSERT_EQ(st, PCD_OK);
    const CallbackThreads many = ReadTop(6, 300, -1, &st);
    ASSERT_EQ(st, PCD_OK);
    EXPECT_FALSE(many.elsewhere);
    EXPECT_EQ(many.abortCalls, one.abortCalls);
    EXPECT_EQ(many.progressCalls, 300);
    // Stopped while decoding (the 10th question) and while delivering.
    for (int at : {10, one.abortCalls - 100}) {
        const CallbackThreads stopped = ReadTop(6, 300, at, &st);
        EXPECT_EQ(st, PCD_ERR_ABORTED) << at;
        EXPECT_FALSE(stopped.elsewhere);
        EXPECT_EQ(stopped.abortCalls, at);
    }
}

// Stopped while decoding BASE*4 (in the round that makes its chroma too)
// or BASE*16: as many questions as on one thread, and the image's next
// read gives the whole rows.
TEST(PcdlibThreads, AReadStoppedWhileDecodingReadsWholeNextTime) {
    int16_t st = 0;
    std::vector<uint8_t> whole;
    ReadTop(1, 300, -1, &st, &whole);
    ASSERT_EQ(st, PCD_OK);
    // 16 questions for BASE*4's 1024 rows, then BASE*16's.
    for (int at : {1, 10, 16, 17, 50}) {
        for (int16_t threads : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "stopped at " << at << " on " << threads);
            CallbackThreads c;
            c.abortAt = at;
            const PcdImage im = OpenAsking(&c);
            ASSERT_EQ(PcdSetThreads(threads), PCD_OK);
            std::vector<uint8_t> out;
            EXPECT_EQ(ReadRows(im, PcdRect{0, 0, 3072, 300}, 3072 * 3, &out), PCD_ERR_ABORTED);
            EXPECT_EQ(c.abortCalls, at);
            c.abortAt = -1;
            EXPECT_EQ(ReadRows(im, PcdRect{0, 0, 3072, 300}, 3072 * 3, &out), PCD_OK);
            EXPECT_TRUE(out == whole);
            EXPECT_EQ(PcdSetThreads(1), PCD_OK);
            PcdClose(im);
        }
    }
}

// Bytes in memory whose reads of [from, to) fail while `failing` is set.
class FailingSource final : public pcd::Source {
public:
    FailingSource(const std::vector<uint8_t>& bytes, int64_t from, int64_t to)
        : bytes_(bytes), from_(from), to_(to) {
        size_ = static_cast<int64_t>(bytes.size());
    }
    void Destroy() override { delete this; }
    bool failing = true;

private:
    bool DoRead(int64_t offset, void* dst, size_t bytes) const override {
        if (failing && offset < to_ && offset + static_cast<int64_t>(bytes) > from_)
            return false;
        std::memcpy(dst, bytes_.data() + offset, bytes);
        return true;
    }
    const std::vector<uint8_t>& bytes_;
    int64_t from_, to_;
};

// A read of the BASE rows that fails (in the round that also fills
// BASE*4's table and finds its syncs) fails the read as on one thread; the
// failure is not the level's own, and the next read is whole.
TEST(PcdlibThreads, AFailedReadOfTheBaseRowsFailsThatReadOnly) {
    int16_t st = 0;
    std::vector<uint8_t> whole;
    ReadTop(1, 300, -1, &st, &whole);
    ASSERT_EQ(st, PCD_OK);
    const int64_t base = pcd::FileMap::UncodedOffset(pcd::kLevelBase);
    const int64_t half = pcd::FileMap::UncodedBytes(pcd::kLevelBase) / 2;
    for (int16_t threads : {1, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        auto* source = new FailingSource(Small().file, base + half, base + half + 1);
        pcd::ImageFile* im = nullptr;
        ASSERT_EQ(pcd::ImageFile::Open(source, &im), PCD_OK);
        ASSERT_EQ(PcdSetThreads(threads), PCD_OK);
        const int32_t rowBytes = 3072 * 3;
        std::vector<uint8_t> out(static_cast<size_t>(rowBytes) * 300, 0);
        pcd::RectRequest req;
        req.level = pcd::kLevel16Base;
        req.rect = PcdRect{0, 0, 3072, 300};
        req.bottomRow = out.data() + static_cast<size_t>(299) * rowBytes;
        req.rowStep = -rowBytes;
        EXPECT_EQ(im->Read(req), PCD_ERR_TRUNCATED);
        source->failing = false;
        EXPECT_EQ(im->Read(req), PCD_OK);
        EXPECT_TRUE(out == whole);
        EXPECT_EQ(PcdSetThreads(1), PCD_OK);
        pcd::ImageFile::Close(im);
    }
}

// Stopped while delivering, in the first rows, in a group of rows and at
// its end: the rows made before the stop are the same as on one thread,
// and none after it is written.
TEST(PcdlibThreads, AReadStoppedWhileDeliveringLeavesTheSameRowsAsOnOne) {
    int16_t st = 0;
    const int asked = ReadTop(1, 300, -1, &st).abortCalls;
    ASSERT_EQ(st, PCD_OK);
    const int delivering = asked - 300;  // questions before the first row's
    const size_t rowBytes = 3072 * 3;
    for (int made : {0, 1, 100, 192, 299}) {
        SCOPED_TRACE(testing::Message() << made << " rows made");
        std::vector<uint8_t> one, many;
        ReadTop(1, 300, delivering + made + 1, &st, &one);
        EXPECT_EQ(st, PCD_ERR_ABORTED);
        ReadTop(6, 300, delivering + made + 1, &st, &many);
        EXPECT_EQ(st, PCD_ERR_ABORTED);
        EXPECT_TRUE(many == one);
        // The top rows are made first (and come first in the buffer).
        const auto firstUnmade = many.begin() + static_cast<ptrdiff_t>(made * rowBytes);
        EXPECT_EQ(std::count(firstUnmade, many.end(), 0), many.end() - firstUnmade);
        EXPECT_LE(std::count(many.begin(), firstUnmade, 0), (firstUnmade - many.begin()) / 8);
    }
}

TEST(PcdlibThreads, TheSettingChecksItsRange) {
    EXPECT_EQ(PcdSetThreads(0), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdSetThreads(65), PCD_ERR_ARGUMENT);
    EXPECT_EQ(PcdSetThreads(64), PCD_OK);
    EXPECT_EQ(PcdSetThreads(1), PCD_OK);
}

TEST(PcdlibThreads, TheSettingReadsBackAsSetAndKeptAfterARefusal) {
    int16_t threads = 0;
    for (int16_t n : {5, 64, 1}) {
        ASSERT_EQ(PcdSetThreads(n), PCD_OK);
        EXPECT_EQ(PcdSetThreads(0), PCD_ERR_ARGUMENT);
        ASSERT_EQ(PcdGetThreads(&threads), PCD_OK);
        EXPECT_EQ(threads, n);
    }
    EXPECT_EQ(PcdGetThreads(nullptr), PCD_ERR_ARGUMENT);
}

}  // namespace
