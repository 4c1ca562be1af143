#include "workers.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "settings.h"

namespace pcd {
namespace {

// Threads made on first use and kept for the process. A child made by
// fork has none of them: it makes its own set (the parent's stays
// reachable, unused).
class Pool {
public:
    explicit Pool(Pool* older) : older_(older), pid_(getpid()) {}
    bool Mine() const { return pid_ == getpid(); }

    void Run(int first, int last, int workers, TaskFn fn, void* context) {
        Grow(workers - 1);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            fn_ = fn;
            context_ = context;
            next_.store(first);
            last_ = last;
            helpers_ = workers - 1;
            busy_ = workers - 1;
            generation_.fetch_add(1);
        }
        wake_.notify_all();
        Work(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
    }

private:
    void Grow(int helpers) {
        while (static_cast<int>(threads_.size()) < helpers) {
            const int id = static_cast<int>(threads_.size()) + 1;
            threads_.emplace_back([this, id] { Serve(id); });
            threads_.back().detach();
        }
    }
    void Work(int worker) {
        for (int i = next_.fetch_add(1); i < last_; i = next_.fetch_add(1))
            fn_(context_, i, worker);
    }
    void Serve(int id) {
        uint64_t seen = 0;
        for (;;) {
            // A read runs its tasks in quick rounds: wait a little awake
            // before sleeping.
            for (int spin = 0; spin < kSpins && generation_.load() == seen; ++spin)
                std::this_thread::yield();
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_.load() != seen && id <= helpers_; });
                seen = generation_.load();
            }
            Work(id);
            std::lock_guard<std::mutex> lock(mutex_);
            if (--busy_ == 0)
                done_.notify_one();
        }
    }

    Pool* older_;
    pid_t pid_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    TaskFn fn_ = nullptr;
    void* context_ = nullptr;
    std::atomic<int> next_{0};
    int last_ = 0;
    int helpers_ = 0;
    int busy_ = 0;
    std::atomic<uint64_t> generation_{0};
    static constexpr int kSpins = 100;
};

Pool* g_pool = nullptr;

}  // namespace

void RunTasks(int first, int last, int workers, TaskFn fn, void* context) {
    if (workers > last - first)
        workers = last - first;
    if (workers <= 1) {
        for (int i = first; i < last; ++i) fn(context, i, 0);
        return;
    }
    if (g_pool == nullptr || !g_pool->Mine())
        g_pool = new Pool(g_pool);
    g_pool->Run(first, last, workers, fn, context);
}

}  // namespace pcd
