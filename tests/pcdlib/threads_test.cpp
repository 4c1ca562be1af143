// Reads on several threads: the same pixels and statuses as on one, the
// callbacks on the caller's thread, and the memory given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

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

// The callbacks of a BASE*16 RGB read of the top `rows` rows (the rows
// in `out` when given).
CallbackThreads ReadTop(int16_t threads, int rows, int abortAt, int16_t* status,
                        std::vector<uint8_t>* pixels = nullptr) {
    CallbackThreads c;
    c.abortAt = abortAt;
    PcdImage im = 0;
    EXPECT_EQ(pcd::OpenMemoryImage(Small().file.data(), Small().file.size(), &im), PCD_OK);
    EXPECT_EQ(PcdSetResolution(im, PCD_RES_16BASE), PCD_OK);
    EXPECT_EQ(PcdSetAbortProc(im, OnAbort, &c), PCD_OK);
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
