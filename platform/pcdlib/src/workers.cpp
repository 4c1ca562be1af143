#include "workers.h"

#include <pthread.h>
#include <unistd.h>

#ifndef _WIN32
#include <csignal>
#endif

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "settings.h"

namespace pcd {
namespace {

// A helper's stack: the tasks decode and deliver rows with small locals,
// and a small stack lets threads start where address space is short.
constexpr size_t kStackBytes = 256 * 1024;

// Held on the thread that makes a helper, which starts with this mask:
// helpers take none of the process's signals. Its own threads handle them,
// and a host that blocks them around a step its handlers must not see half
// done would lose that if a helper took the signal instead. A helper's own
// faults still reach it.
#ifndef _WIN32
class SignalsHeldForHelpers {
public:
    SignalsHeldForHelpers() {
        sigset_t all;
        sigfillset(&all);
        for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP})
            sigdelset(&all, fault);
        pthread_sigmask(SIG_BLOCK, &all, &before_);
    }
    ~SignalsHeldForHelpers() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalsHeldForHelpers(const SignalsHeldForHelpers&) = delete;
    SignalsHeldForHelpers& operator=(const SignalsHeldForHelpers&) = delete;

private:
    sigset_t before_;
};
#else
struct SignalsHeldForHelpers {};
#endif

// Waiting for a 32-bit word to change, and waking those that wait for it.
#ifdef __linux__
void WaitWhile(std::atomic<uint32_t>& word, uint32_t value) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr,
            nullptr, 0);
}
void Wake(std::atomic<uint32_t>& word, int count) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, count, nullptr,
            nullptr, 0);
}
#else
// Elsewhere one mutex and one condition stand in for the futex (the C++
// library's atomic wait lost wake-ups under Windows). A waiter reads the
// word under the mutex and a waker takes the mutex between its change and
// its signal, so no wake falls between the read and the wait. Every
// sleeper wakes and reads its word again; those whose word is unchanged
// sleep on.
pthread_mutex_t waitMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t waitCondition = PTHREAD_COND_INITIALIZER;

void WaitWhile(std::atomic<uint32_t>& word, uint32_t value) {
    pthread_mutex_lock(&waitMutex);
    while (word.load() == value) pthread_cond_wait(&waitCondition, &waitMutex);
    pthread_mutex_unlock(&waitMutex);
}
void Wake(std::atomic<uint32_t>&, int) {
    pthread_mutex_lock(&waitMutex);
    pthread_cond_broadcast(&waitCondition);
    pthread_mutex_unlock(&waitMutex);
}
#endif

void Pause() {
#if defined(__i386__) || defined(__x86_64__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Spins (with the core's pause hint) while done() is false, for up to
// `limit`; whether done() came true.
template <typename Done>
bool SpinUntil(Done done, std::chrono::microseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (int spin = 1;; ++spin) {
        if (done())
            return true;
        Pause();
        if (spin % 32 == 0 && std::chrono::steady_clock::now() >= until)
            return done();
    }
}

// Threads made on first use and kept for the process. A child made by
// fork has none of them: it makes its own set (the parent's stays
// reachable, unused). Threads are made with pthread_create, which reports
// a failure rather than throwing: the library is built without
// exceptions, and a system out of threads reads on fewer.
//
// A helper between rounds spins a little, then sleeps on the round's
// number; a round wakes only as many sleepers as it wants helpers beyond
// those awake. A helper takes its worker id when it joins a round, so any
// of them serves as any other.
class Pool {
public:
    explicit Pool(Pool* older) : older_(older), pid_(getpid()) {}
    bool Mine() const { return pid_ == getpid(); }

    bool Run(int first, int last, int workers, TaskFn fn, void* context, PollFn poll,
             void* pollContext) {
        const int helpers = Grow(workers - 1);
        Open(first, last, helpers, fn, context);
        bool polled = true;
        for (int i = next_.fetch_add(1); i < last_; i = next_.fetch_add(1)) {
            fn(context, i, 0);
            if (poll != nullptr && !poll(pollContext)) {
                next_.store(last_);  // no further task starts
                polled = false;
                break;
            }
        }
        Close();
        return polled;
    }

    // A round on the helpers alone, the caller's thread going on with its
    // own work until Finish runs what they left (as worker 0).
    void Start(int first, int last, int workers, TaskFn fn, void* context) {
        started_ = true;
        Open(first, last, Grow(workers - 1), fn, context);
    }
    void Finish() {
        Work(0);
        Close();
        started_ = false;
    }
    bool Started() const { return started_; }
    // Wakes the sleeping helpers among the first `helpers` to spin for a
    // round soon to come (a wake-up can miss a helper just falling asleep:
    // that one is woken by the round).
    void Warm(int helpers) {
        const int asleep = std::min(helpers, count_) - awake_.load();
        if (asleep <= 0)
            return;
        toWarm_.store(asleep);
        warmed_.fetch_add(1);
        WarmMore(kCallerWakes);
    }
    // Finishes the started round when its tasks are all done (none left,
    // no helper in it); whether it did.
    bool FinishIfDone() {
        if (next_.load() < last_ || Joined(state_.load()) != 0)
            return false;
        Finish();
        return true;
    }

private:
    // Makes up to `helpers` threads; how many there are.
    int Grow(int helpers) {
        const SignalsHeldForHelpers held;
        while (count_ < helpers && count_ < kMaxThreads - 1) {
            pthread_attr_t attr;
            if (pthread_attr_init(&attr) != 0)
                break;
            pthread_attr_setstacksize(&attr, kStackBytes);
            pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
            // Awake from the start, waiting for the round after this one.
            awake_.fetch_add(1);
            helperSlots_[count_] = Helper{this, round_.load()};
            pthread_t thread;
            const bool made =
                pthread_create(&thread, &attr, &Pool::Start, &helperSlots_[count_]) == 0;
            pthread_attr_destroy(&attr);
            if (!made) {
                awake_.fetch_sub(1);
                break;
            }
            ++count_;
        }
        return count_ < helpers ? count_ : helpers;
    }
    struct Helper {
        Pool* pool;
        uint32_t round;
    };
    static void* Start(void* helper) {
        const Helper* h = static_cast<const Helper*>(helper);
        h->pool->Serve(h->round);
        return nullptr;
    }

    // A round's state in one word: closed (no helper joins any more), the
    // caller asleep until the last helper leaves, the helpers it wants,
    // the ids not yet taken, and how many helpers are in it.
    static constexpr uint32_t kClosed = 1u << 31;
    static constexpr uint32_t kCallerAsleep = 1u << 30;
    static constexpr int kWantedShift = 16;
    static constexpr uint32_t kOneFree = 1u << 8;
    static constexpr uint32_t kJoinedMask = kOneFree - 1;
    static int Wanted(uint32_t s) { return static_cast<int>(s >> kWantedShift) & 0xFF; }
    static int Free(uint32_t s) { return static_cast<int>(s / kOneFree) & 0xFF; }
    static int Joined(uint32_t s) { return static_cast<int>(s & kJoinedMask); }

    // Publishes a round's tasks and wakes the sleepers it wants. The
    // caller closes it when no task is left and waits only for those that
    // joined, never for one still waking (on a loaded machine that can
    // take a time slice).
    void Open(int first, int last, int helpers, TaskFn fn, void* context) {
        toWake_.store(0);  // until the sleepers are counted
        fn_ = fn;
        context_ = context;
        next_.store(first);
        last_ = last;
        const auto wanted = static_cast<uint32_t>(helpers);
        state_.store(wanted << kWantedShift | wanted * kOneFree);
        round_.fetch_add(1);
        // Each helper woken wakes the next ones: the caller's thread, that
        // makes the steps between rounds, pays for a few wake-ups only.
        const int asleep = helpers - awake_.load();
        toWake_.store(asleep > 0 ? asleep : 0);
        WakeMore(kCallerWakes);
    }
    void Close() {
        uint32_t s = state_.fetch_or(kClosed) | kClosed;
        if (Joined(s) == 0 ||
            SpinUntil([&] { return Joined(s = state_.load()) == 0; }, kCallerSpin))
            return;
        while (Joined(s) != 0) {
            if ((s & kCallerAsleep) != 0 || state_.compare_exchange_weak(s, s | kCallerAsleep)) {
                WaitWhile(state_, s | kCallerAsleep);
                s = state_.load();
            }
        }
    }
    // Joins the open round if it wants another helper; the worker id taken.
    bool Join(int* id) {
        uint32_t s = state_.load();
        while ((s & kClosed) == 0 && Free(s) > 0)
            if (state_.compare_exchange_weak(s, s - kOneFree + 1)) {
                *id = Wanted(s) - Free(s) + 1;
                return true;
            }
        return false;
    }
    // Wakes up to `count` more sleepers for the open round, while it has
    // tasks left and wants them.
    void WakeMore(int count) {
        int left = toWake_.load();
        while (left > 0 && next_.load() < last_)
            if (toWake_.compare_exchange_weak(left, left - std::min(left, count))) {
                Wake(round_, std::min(left, count));
                return;
            }
    }
    void Leave() {
        const uint32_t s = state_.fetch_sub(1);
        if (Joined(s) == 1 && (s & kCallerAsleep) != 0)
            Wake(state_, 1);
    }
    void Work(int worker) {
        for (int i = next_.fetch_add(1); i < last_; i = next_.fetch_add(1))
            fn_(context_, i, worker);
    }
    // Waits for a round after `seen`, spinning first when `spin` (a read
    // runs its tasks in rounds with short steps on one thread between
    // them); the round's number.
    uint32_t NextRound(uint32_t seen, bool spin) {
        uint32_t round = seen;
        auto changed = [&] { return (round = round_.load()) != seen; };
        if (spin && SpinUntil(changed, kHelperSpin))
            return round;
        while (!changed()) {
            const uint32_t warmed = warmed_.load();
            awake_.fetch_sub(1);
            WaitWhile(round_, seen);
            awake_.fetch_add(1);
            // Woken for a round soon to come: spin for it.
            if (warmed_.load() != warmed) {
                WarmMore(kWakesPerHelper);
                if (SpinUntil(changed, kHelperSpin))
                    return round;
            }
        }
        return round;
    }
    // Wakes up to `count` more of the sleepers Warm wants awake.
    void WarmMore(int count) {
        int left = toWarm_.load();
        while (left > 0)
            if (toWarm_.compare_exchange_weak(left, left - std::min(left, count))) {
                Wake(round_, std::min(left, count));
                return;
            }
    }
    void Serve(uint32_t seen) {
        bool worked = false;
        for (;;) {
            seen = NextRound(seen, worked);
            int id = 0;
            worked = Join(&id);
            if (worked) {
                WakeMore(kWakesPerHelper);
                Work(id);
                Leave();
            }
        }
    }

    Pool* older_;
    pid_t pid_;
    int count_ = 0;  // helpers made
    Helper helperSlots_[kMaxThreads] = {};
    TaskFn fn_ = nullptr;
    void* context_ = nullptr;
    std::atomic<int> next_{0};
    int last_ = 0;
    bool started_ = false;  // a round of Start's open, on the caller's side
    std::atomic<uint32_t> state_{kClosed};
    std::atomic<uint32_t> round_{0};   // the latest round's number
    std::atomic<int> awake_{0};        // helpers not asleep on round_
    std::atomic<int> toWake_{0};       // sleepers the open round still wants woken
    std::atomic<uint32_t> warmed_{0};  // Warm's calls
    std::atomic<int> toWarm_{0};       // sleepers Warm still wants woken
    // A helper spins through the short steps between a read's rounds
    // (50 to 200 microseconds here): woken instead, it would come 50 to
    // 100 microseconds late to each round, more in a virtual machine.
    // Longer, it would spin through the steps that run on the caller's
    // thread alone. The caller, waiting for the helpers' last tasks,
    // spins longer still: it is one thread, and its wake-up would delay
    // the next step.
    static constexpr std::chrono::microseconds kHelperSpin{200};
    static constexpr std::chrono::microseconds kCallerSpin{500};
    // Wake-ups made by the caller and then by each helper woken: a wake-up
    // costs the waker (in a virtual machine 10 to 20 microseconds each),
    // and a tree of them spreads that over the helpers.
    static constexpr int kCallerWakes = 2;
    static constexpr int kWakesPerHelper = 2;
};

Pool* g_pool = nullptr;

Pool& ThisPool() {
    if (g_pool == nullptr || !g_pool->Mine())
        g_pool = new Pool(g_pool);
    return *g_pool;
}

bool Started() {
    return g_pool != nullptr && g_pool->Mine() && g_pool->Started();
}

}  // namespace

bool RunTasks(int first, int last, int workers, TaskFn fn, void* context, PollFn poll,
              void* pollContext) {
    // A started round's helpers are left to it until it is done. (A
    // helper's tasks run theirs with one worker: Started is the caller's
    // to ask.)
    workers = std::min(workers, last - first);
    if (workers > 1 && Started() && !g_pool->FinishIfDone())
        workers = 1;
    if (workers <= 1) {
        for (int i = first; i < last; ++i) {
            fn(context, i, 0);
            if (poll != nullptr && !poll(pollContext))
                return false;
        }
        return true;
    }
    return ThisPool().Run(first, last, workers, fn, context, poll, pollContext);
}

void StartTasks(int first, int last, int workers, TaskFn fn, void* context) {
    if (Started())
        FinishTasks();
    ThisPool().Start(first, last, std::min(workers, last - first), fn, context);
}

void WarmTasks(int workers) {
    if (workers > 1 && !Started())
        ThisPool().Warm(workers - 1);
}

void FinishTasks() {
    if (Started())
        g_pool->Finish();
}

bool RunTaskGroups(const TaskGroup* groups, int n, int workers, PollFn poll, void* pollContext) {
    struct Round {
        const TaskGroup* groups;
        int n;
    } round{groups, n};
    int total = 0;
    for (int g = 0; g < n; ++g) total += groups[g].count;
    auto task = [](void* c, int i, int worker) {
        const Round& r = *static_cast<const Round*>(c);
        int g = 0;
        for (; i >= r.groups[g].count; ++g) i -= r.groups[g].count;
        r.groups[g].fn(r.groups[g].context, i, worker);
    };
    return RunTasks(0, total, workers, task, &round, poll, pollContext);
}

void RunTasks(int first, int last, int workers, TaskFn fn, void* context) {
    RunTasks(first, last, workers, fn, context, nullptr, nullptr);
}

}  // namespace pcd
