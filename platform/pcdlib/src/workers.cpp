#include "workers.h"

#include <pthread.h>
#include <unistd.h>

#ifndef _WIN32
#include <csignal>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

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

// Threads made on first use and kept for the process. A child made by
// fork has none of them: it makes its own set (the parent's stays
// reachable, unused). Threads are made with pthread_create, which reports
// a failure rather than throwing: the library is built without
// exceptions, and a system out of threads reads on fewer.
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
    // Finishes the started round when its tasks are all done (none left,
    // no helper in it); whether it did.
    bool FinishIfDone() {
        if (next_.load() < last_ || (state_.load() & kJoinedMask) != 0)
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
            Helper& helper = helperSlots_[count_];
            helper = Helper{this, count_ + 1};
            pthread_t thread;
            const bool made = pthread_create(&thread, &attr, &Pool::Start, &helper) == 0;
            pthread_attr_destroy(&attr);
            if (!made)
                break;
            ++count_;
        }
        return count_ < helpers ? count_ : helpers;
    }
    struct Helper {
        Pool* pool;
        int id;
    };
    static void* Start(void* helper) {
        const Helper* h = static_cast<const Helper*>(helper);
        h->pool->Serve(h->id);
        return nullptr;
    }
    // A round: its tasks published, then a new generation with no helper
    // in it. Helpers join while it is open; the caller closes it when no
    // task is left and waits only for those that joined, never for one
    // still waking (on a loaded machine that can take a time slice).
    void Open(int first, int last, int helpers, TaskFn fn, void* context) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fn_ = fn;
            context_ = context;
            next_.store(first);
            last_ = last;
            helpers_ = helpers;
            generation_ = (generation_ & kGenerationMask) + kOneGeneration;
            state_.store(generation_);
        }
        wake_.notify_all();
    }
    void Close() {
        if (state_.fetch_or(kClosed) & kJoinedMask) {
            for (int spin = 0; spin < kSpins && (state_.load() & kJoinedMask) != 0; ++spin)
                std::this_thread::yield();
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [&] { return (state_.load() & kJoinedMask) == 0; });
        }
    }
    // Joins the round of generation `seen` if it is still open.
    bool Join(uint64_t seen) {
        uint64_t s = state_.load();
        while ((s & kGenerationMask) == seen && (s & kClosed) == 0)
            if (state_.compare_exchange_weak(s, s + 1))
                return true;
        return false;
    }
    void Leave() {
        if ((state_.fetch_sub(1) & (kClosed | kJoinedMask)) == (kClosed | 1)) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
    }
    uint64_t Generation() const { return state_.load() & kGenerationMask; }
    void Work(int worker) {
        for (int i = next_.fetch_add(1); i < last_; i = next_.fetch_add(1))
            fn_(context_, i, worker);
    }
    void Serve(int id) {
        uint64_t seen = 0;
        for (;;) {
            // A read runs its tasks in rounds with short steps on one
            // thread between them: stay awake that long before sleeping, so
            // that the next round finds its helpers awake, yielding (on a
            // busy machine the core goes to whoever needs it).
            const auto until = std::chrono::steady_clock::now() + kAwake;
            while (Generation() == seen && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return Generation() != seen && id <= helpers_; });
                seen = Generation();
            }
            if (Join(seen)) {
                Work(id);
                Leave();
            }
        }
    }

    Pool* older_;
    pid_t pid_;
    int count_ = 0;  // helpers made
    Helper helperSlots_[kMaxThreads] = {};
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    TaskFn fn_ = nullptr;
    void* context_ = nullptr;
    std::atomic<int> next_{0};
    int last_ = 0;
    int helpers_ = 0;
    bool started_ = false;  // a round of Start's open, on the caller's side
    // The round's state: its generation (from bit 32), whether it is
    // closed, how many helpers joined it.
    static constexpr uint64_t kOneGeneration = uint64_t{1} << 32;
    static constexpr uint64_t kGenerationMask = ~(kOneGeneration - 1);
    static constexpr uint64_t kClosed = uint64_t{1} << 31;
    static constexpr uint64_t kJoinedMask = kClosed - 1;
    std::atomic<uint64_t> state_{0};
    uint64_t generation_ = 0;  // the latest round's, under the mutex
    static constexpr int kSpins = 100;
    static constexpr std::chrono::microseconds kAwake{1000};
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

void FinishTasks() {
    if (Started())
        g_pool->Finish();
}

void RunTasks(int first, int last, int workers, TaskFn fn, void* context) {
    RunTasks(first, last, workers, fn, context, nullptr, nullptr);
}

}  // namespace pcd
