// The library's threads: every task once, on the workers asked for, rounds
// that keep to their own tasks, and a poll on the caller's thread that
// stops the tasks not yet started.
#include "workers.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

TEST(PcdlibWorkers, EveryTaskRunsOnceOnAWorkerAskedFor) {
    for (int workers : {1, 2, 8, 64}) {
        std::vector<std::atomic<int>> runs(5000);
        std::atomic<int> badWorker{0};
        auto task = [&](int i, int worker) {
            runs[static_cast<size_t>(i)].fetch_add(1);
            badWorker += worker < 0 || worker >= workers;
        };
        pcd::RunTasks(100, 5000, workers, task);
        for (int i = 0; i < 5000; ++i)
            ASSERT_EQ(runs[static_cast<size_t>(i)].load(), i >= 100) << i;
        EXPECT_EQ(badWorker.load(), 0) << workers;
    }
}

// Spread tasks: every item in exactly one task, a task's items
// neighbours, whatever the counts; and where the runs are long, the tasks
// taken at once (one for each run) never neighbours of each other.
TEST(PcdlibWorkers, SpreadTasksCoverEveryItemOnceWithTasksTakenAtOnceApart) {
    struct {
        int count, runs, per;
    } cases[] = {{2048, 8, 8}, {2048, 7, 8}, {300, 6, 8}, {13, 4, 3},
                 {5, 8, 2},    {1, 3, 4},    {0, 4, 2},   {4096, 1, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.count << " items, " << c.runs << " runs of tasks of " << c.per);
        const pcd::SpreadTasks spread(c.count, c.runs, c.per);
        std::vector<int> taken(static_cast<size_t>(c.count));
        std::vector<std::pair<int, int>> items;
        for (int t = 0; t < spread.Tasks(); ++t) {
            int begin = -1, end = -1;
            spread.Items(t, &begin, &end);
            ASSERT_LE(0, begin);
            ASSERT_LE(begin, end);
            ASSERT_LE(end, c.count);
            ASSERT_LE(end - begin, c.per);
            for (int i = begin; i < end; ++i) ++taken[static_cast<size_t>(i)];
            items.emplace_back(begin, end);
        }
        EXPECT_EQ(std::count(taken.begin(), taken.end(), 1), c.count);
        // Tasks t to t + runs - 1 run at once on `runs` threads.
        if ((c.count + c.runs - 1) / c.runs < 3 * c.per)
            continue;
        for (size_t t = 0; t < items.size(); ++t)
            for (size_t u = t + 1; u < items.size() && u < t + c.runs; ++u) {
                if (items[t].first == items[t].second || items[u].first == items[u].second)
                    continue;
                EXPECT_NE(items[t].second, items[u].first) << t << " " << u;
                EXPECT_NE(items[u].second, items[t].first) << t << " " << u;
            }
    }
}

// A worker id is a thread's for the whole round: tasks keep scratch per
// worker, and two threads with one id would share it. Rounds follow each
// other at once, after a pause in which the helpers fall asleep, and with
// a long last task that the caller's thread waits for.
TEST(PcdlibWorkers, EachWorkerIdIsOneThreadsInARound) {
    for (int workers : {3, 8}) {
        int shared = 0, ran = 0;
        for (int round = 0; round < 300; ++round) {
            std::atomic<std::thread::id> owner[8] = {};
            std::atomic<int> sharedHere{0}, ranHere{0};
            auto task = [&](int i, int worker) {
                std::thread::id none{};
                const std::thread::id me = std::this_thread::get_id();
                if (!owner[worker].compare_exchange_strong(none, me) && none != me)
                    sharedHere.fetch_add(1);
                if (round % 50 == 7 && i == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                else
                    std::this_thread::yield();
                ranHere.fetch_add(1);
            };
            if (round % 10 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            pcd::RunTasks(0, 4 + round % 60, workers, task);
            shared += sharedHere.load();
            ran += ranHere.load() != 4 + round % 60;
        }
        EXPECT_EQ(shared, 0) << workers;
        EXPECT_EQ(ran, 0) << workers;
    }
}

#ifdef __linux__
// The threads of this process other than the caller's: whether each is
// asleep (S in /proc/self/task/ID/stat).
std::vector<bool> OthersAsleep() {
    std::vector<bool> asleep;
    const std::string self = std::to_string(gettid());
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (task.path().filename() == self)
            continue;
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t name = line.rfind(')');
        asleep.push_back(name != std::string::npos && name + 2 < line.size() &&
                         line[name + 2] == 'S');
    }
    return asleep;
}

// Whether every helper is found asleep `times` times in a row within a
// few seconds.
bool AllFallAsleep(int times) {
    int inARow = 0;
    for (int look = 0; look < 4000 && inARow < times; ++look) {
        const std::vector<bool> asleep = OthersAsleep();
        const bool all = !asleep.empty() && std::count(asleep.begin(), asleep.end(), false) == 0;
        inARow = all ? inARow + 1 : 0;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return inARow == times;
}

// A round of 64 slow tasks on 8 workers: how many ran on helpers.
int TasksOnHelpers() {
    std::atomic<int> others{0};
    auto task = [&](int, int worker) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        others += worker != 0;
    };
    pcd::RunTasks(0, 64, 8, task);
    return others.load();
}

// Between reads the helpers sleep rather than spin: after a round every
// one of them is soon found asleep, and found so again and again.
TEST(PcdlibWorkers, HelpersSleepBetweenRounds) {
    ASSERT_GT(TasksOnHelpers(), 0) << "no task ran on a helper";
    EXPECT_TRUE(AllFallAsleep(20));
}

// A warm-up before a read's first round wakes sleeping helpers, which
// fall asleep again when no round comes; a round after it runs each of
// its tasks once on workers of their own.
TEST(PcdlibWorkers, WarmedHelpersWakeSleepAgainAndServeTheNextRound) {
    ASSERT_GT(TasksOnHelpers(), 0) << "no task ran on a helper";
    // A warmed helper spins a little before it sleeps again: on a loaded
    // machine this thread may look too late, so it tries a few times.
    bool woke = false;
    for (int attempt = 0; attempt < 20 && !woke; ++attempt) {
        ASSERT_TRUE(AllFallAsleep(20));
        pcd::WarmTasks(8);
        for (int look = 0; look < 50 && !woke; ++look) {
            const std::vector<bool> asleep = OthersAsleep();
            woke = std::count(asleep.begin(), asleep.end(), false) > 0;
        }
    }
    EXPECT_TRUE(woke);
    EXPECT_TRUE(AllFallAsleep(20));
    for (int round = 0; round < 200; ++round) {
        pcd::WarmTasks(8);
        std::vector<std::atomic<int>> runs(100);
        std::atomic<std::thread::id> owner[8] = {};
        std::atomic<int> shared{0};
        auto task = [&](int i, int worker) {
            runs[static_cast<size_t>(i)].fetch_add(1);
            std::thread::id none{};
            const std::thread::id me = std::this_thread::get_id();
            if (!owner[worker].compare_exchange_strong(none, me) && none != me)
                shared.fetch_add(1);
        };
        if (round % 20 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(50 * round));
        pcd::RunTasks(0, 100, 8, task);
        ASSERT_EQ(std::count_if(runs.begin(), runs.end(), [](auto& r) { return r.load() == 1; }),
                  100)
            << round;
        ASSERT_EQ(shared.load(), 0) << round;
    }
}
#endif

// A signal for the process never lands on a helper: the host blocks them
// on its own threads around steps its handlers must not see half done. A
// helper's own faults still reach it.
TEST(PcdlibWorkers, HelpersTakeNoSignalButTheirOwnFaults) {
    std::atomic<int> onHelpers{0}, open{0};
    auto task = [&](int, int worker) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (worker == 0)
            return;
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        onHelpers.fetch_add(1);
        open += !sigismember(&mask, SIGINT) || !sigismember(&mask, SIGTERM) ||
                sigismember(&mask, SIGSEGV);
    };
    for (int round = 0; round < 50 && onHelpers.load() == 0; ++round) pcd::RunTasks(0, 16, 4, task);
    ASSERT_GT(onHelpers.load(), 0) << "no task ran on a helper";
    EXPECT_EQ(open.load(), 0);
}

// Rounds in quick succession, each with its tasks and their results on
// the caller's stack: a helper that woke late must skip a round it missed,
// not run a task of it (or of the next) after the round returned, and a
// round must not return while a helper that joined it still runs a task.
TEST(PcdlibWorkers, QuickRoundsEachRunTheirOwnTasksBeforeReturning) {
    for (int workers : {2, 8}) {
        int wrong = 0;
        for (int round = 0; round < 3000; ++round) {
            const int tasks = 1 + round % 9;
            std::atomic<int> runs[9] = {};
            auto task = [&](int i, int) {
                if (round % 3 == 0)
                    std::this_thread::yield();  // some rounds outlast a helper's wake-up
                runs[i].fetch_add(1);
            };
            pcd::RunTasks(0, tasks, workers, task);
            for (int i = 0; i < 9; ++i) wrong += runs[i].load() != (i < tasks ? 1 : 0);
        }
        EXPECT_EQ(wrong, 0) << workers;
    }
}

TEST(PcdlibWorkers, APollOnTheCallersThreadStopsTheTasksNotStarted) {
    const std::thread::id caller = std::this_thread::get_id();
    for (int workers : {1, 6}) {
        std::atomic<int> done{0};
        int polls = 0;
        bool elsewhere = false;
        auto task = [&](int, int) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            done.fetch_add(1);
        };
        auto poll = [&] {
            elsewhere |= std::this_thread::get_id() != caller;
            return ++polls < 3;
        };
        EXPECT_FALSE(pcd::RunTasks(0, 2000, workers, task, poll));
        EXPECT_FALSE(elsewhere);
        EXPECT_EQ(polls, 3);
        // The caller ran three tasks; the others only what they had begun
        // meanwhile.
        EXPECT_GE(done.load(), 3);
        EXPECT_LT(done.load(), 2000);
        if (workers == 1) {
            EXPECT_EQ(done.load(), 3);
        }
        // A poll that lets everything run is asked between the caller's
        // tasks, and the answer is true.
        done = 0;
        polls = 0;
        auto always = [&] { return ++polls > 0; };
        EXPECT_TRUE(pcd::RunTasks(0, 200, workers, task, always));
        EXPECT_EQ(done.load(), 200);
        EXPECT_GE(polls, 1);
    }
}

// A round of several task lists: each group's tasks once, with the
// group's own indexes, on a worker asked for; empty groups anywhere; on one
// worker in the groups' order.
TEST(PcdlibWorkers, GroupedRoundsRunEachGroupsTasksOnceWithItsOwnIndexes) {
    const std::vector<std::vector<int>> layouts = {
        {5}, {0}, {}, {3, 0, 7}, {0, 0, 4}, {4, 0, 0}, {1, 1, 1, 1}, {200, 1, 0, 63}};
    for (int workers : {1, 3, 8}) {
        for (const std::vector<int>& counts : layouts) {
            SCOPED_TRACE(testing::Message()
                         << workers << " workers, " << counts.size() << " groups");
            struct Group {
                std::vector<std::atomic<int>> runs;
                std::atomic<int> badWorker{0};
                std::vector<int> order;  // on one worker
                int workers = 0;
            };
            std::vector<Group> groups(counts.size());
            std::vector<pcd::TaskGroup> round;
            for (size_t g = 0; g < counts.size(); ++g) {
                groups[g].runs = std::vector<std::atomic<int>>(static_cast<size_t>(counts[g]));
                groups[g].workers = workers;
                auto fn = [](void* c, int i, int worker) {
                    Group& group = *static_cast<Group*>(c);
                    group.runs[static_cast<size_t>(i)].fetch_add(1);
                    group.badWorker += worker < 0 || worker >= group.workers;
                    if (group.workers == 1)
                        group.order.push_back(i);
                };
                round.push_back({counts[g], fn, &groups[g]});
            }
            EXPECT_TRUE(pcd::RunTaskGroups(round.data(), static_cast<int>(round.size()), workers));
            for (size_t g = 0; g < counts.size(); ++g) {
                for (int i = 0; i < counts[g]; ++i)
                    EXPECT_EQ(groups[g].runs[static_cast<size_t>(i)].load(), 1) << g << " " << i;
                EXPECT_EQ(groups[g].badWorker.load(), 0) << g;
                if (workers == 1) {
                    std::vector<int> inOrder(static_cast<size_t>(counts[g]));
                    for (int i = 0; i < counts[g]; ++i) inOrder[static_cast<size_t>(i)] = i;
                    EXPECT_EQ(groups[g].order, inOrder) << g;
                }
            }
        }
    }
}

// A grouped round's poll stops the tasks of every group not started: the
// later groups' first.
TEST(PcdlibWorkers, APollStopsAGroupedRoundWithTheLaterGroupsNotStarted) {
    for (int workers : {1, 4}) {
        std::atomic<int> first{0}, second{0};
        auto slow = [&](int, int) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            first.fetch_add(1);
        };
        auto other = [&](int, int) { second.fetch_add(1); };
        const pcd::TaskGroup round[] = {pcd::GroupOf(2000, slow), pcd::GroupOf(50, other)};
        int polls = 0;
        auto poll = [&] { return ++polls < 3; };
        EXPECT_FALSE(pcd::RunTaskGroups(round, 2, workers, poll)) << workers;
        EXPECT_EQ(polls, 3);
        EXPECT_LT(first.load(), 2000);
        EXPECT_EQ(second.load(), 0) << workers;
    }
}

// A round started on the helpers: FinishTasks returns once every task ran
// once on a worker asked for, results on the caller's stack; RunTasks
// called while its tasks are held runs all of its own on the caller's
// thread, and once they are all done finishes it; one started while
// another is started finishes that one first.
TEST(PcdlibWorkers, AStartedRoundRunsEveryTaskOnceByTheTimeItIsFinished) {
    const std::thread::id caller = std::this_thread::get_id();
    for (int workers : {1, 2, 4}) {
        int wrong = 0;
        for (int round = 0; round < 500; ++round) {
            struct Tasks {
                std::atomic<int> runs[40] = {};
                std::atomic<int> badWorker{0};
                std::atomic<bool> released{false};
                int workers;
            } started, next;
            next.released = true;
            started.workers = next.workers = workers;
            auto fn = [](void* c, int i, int worker) {
                auto* t = static_cast<Tasks*>(c);
                while (!t->released.load()) std::this_thread::yield();
                if (i % 7 == 0)
                    std::this_thread::yield();
                t->runs[i].fetch_add(1);
                t->badWorker += worker < 0 || worker >= t->workers;
            };
            const int tasks = 1 + round % 40;
            pcd::StartTasks(0, tasks, workers, fn, &started);
            int elsewhere = 0, meanwhile = 0;
            auto own = [&](int, int worker) {
                elsewhere += std::this_thread::get_id() != caller || worker != 0;
                ++meanwhile;
            };
            pcd::RunTasks(0, 30, workers, own);
            wrong += elsewhere + (meanwhile != 30);
            started.released = true;
            if (round % 3 == 1) {
                // Done on the helpers (or left to the caller when there
                // are none): a round run now finishes it.
                int ran = 0;
                for (int spins = 0; workers > 1 && ran < tasks && spins < 100000; ++spins) {
                    ran = 0;
                    for (int i = 0; i < tasks; ++i) ran += started.runs[i].load();
                    std::this_thread::yield();
                }
                std::atomic<int> done{0};
                auto count = [&](int, int) { done.fetch_add(1); };
                pcd::RunTasks(0, 30, workers, count);
                wrong += done.load() != 30;
            }
            if (round % 2 == 0) {
                pcd::StartTasks(0, tasks, workers, fn, &next);  // finishes `started`
                for (int i = 0; i < 40; ++i) wrong += started.runs[i].load() != (i < tasks ? 1 : 0);
            }
            pcd::FinishTasks();
            pcd::FinishTasks();  // none started: returns at once
            for (int i = 0; i < 40; ++i) {
                wrong += started.runs[i].load() != (i < tasks ? 1 : 0);
                wrong += next.runs[i].load() != (round % 2 == 0 && i < tasks ? 1 : 0);
            }
            wrong += started.badWorker.load() + next.badWorker.load();
        }
        EXPECT_EQ(wrong, 0) << workers;
        // Once finished, rounds use the helpers again.
        std::atomic<int> others{0};
        auto task = [&](int, int worker) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            others += worker != 0;
        };
        pcd::RunTasks(0, 400, workers, task);
        if (workers > 1) {
            EXPECT_GT(others.load(), 0);
        }
    }
}

}  // namespace
