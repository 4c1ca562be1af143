// The thread count qvhost sets in the access library: shared with -j and
// taken from the cores the process may use (--strict is tested end to end).
#include "host/library_settings.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <vector>

#include "pcdlib/pcdlib.h"

namespace {

host::CommandLine Parsed(std::vector<const char*> args) {
    args.insert(args.begin(), "qvhost");
    const host::ParseOutcome p = host::ParseCommandLine(static_cast<int>(args.size()), args.data());
    EXPECT_TRUE(p.ok) << p.error;
    return p.line;
}

TEST(LibrarySettings, TheThreadsAreSharedByTheProcessesThatRunAtOnce) {
    struct Case {
        std::optional<int> asked;
        int cores, jobs;
        size_t files;
        int expected;
    } cases[] = {
        {std::nullopt, 15, 1, 1, 15},   // the cores, one process
        {std::nullopt, 15, 4, 10, 3},   // 15 / 4
        {std::nullopt, 15, 4, 2, 7},    // two files: two processes run
        {std::nullopt, 15, 32, 40, 1},  // never below one
        {std::nullopt, 96, 1, 1, 64},   // no more than the library takes
        {8, 15, 1, 1, 8},               // --threads, not the cores
        {8, 2, 2, 5, 4},                // --threads is shared too
        {8, 15, 3, 3, 2},
        {1, 15, 1, 1, 1},
        {std::nullopt, 1, 8, 8, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::LibraryThreads(c.asked, c.cores, c.jobs, c.files), c.expected)
            << c.asked.value_or(0) << " asked, " << c.cores << " cores, -j " << c.jobs << ", "
            << c.files << " files";
}

TEST(LibrarySettings, TheCoresAreThoseOfTheAffinityMask) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = -1, second = -1;
    for (int cpu = 0; cpu < CPU_SETSIZE && second < 0; ++cpu)
        if (CPU_ISSET(cpu, &all))
            (first < 0 ? first : second) = cpu;
    if (second < 0)
        GTEST_SKIP() << "one core only";
    cpu_set_t two;
    CPU_ZERO(&two);
    CPU_SET(first, &two);
    CPU_SET(second, &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    const int cores = host::CoresAvailable();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(cores, 2);
    EXPECT_EQ(host::CoresAvailable(), CPU_COUNT(&all));
}

TEST(LibrarySettings, TheCountReachesTheLibrary) {
    const int cores = host::CoresAvailable();
    struct Case {
        std::vector<const char*> args;
        int expected;
    } cases[] = {
        {{"open", "a.pcd", "--threads", "6"}, 6},
        {{"open", "a.pcd", "b.pcd", "c.pcd", "--threads", "6", "-j", "3"}, 2},
        {{"open", "a.pcd", "--threads", "6", "-j", "3"}, 6},  // one file: one process
        {{"open", "a.pcd"}, std::min(cores, host::kMostLibraryThreads)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(host::SetUpLibrary(Parsed(c.args)));
        int16_t threads = 0;
        ASSERT_EQ(PcdGetThreads(&threads), PCD_OK);
        EXPECT_EQ(threads, c.expected) << c.args.size() << " words";
    }
    ASSERT_EQ(PcdSetThreads(1), PCD_OK);
}

}  // namespace
