// workers.h - rows done side by side: a process-wide set of threads that
// run the tasks of one read together with the caller's thread.
#ifndef PCDLIB_SRC_WORKERS_H
#define PCDLIB_SRC_WORKERS_H

#include <algorithm>

namespace pcd {

// Runs task(context, i, worker) for every i in [first, last) on up to
// `workers` threads (the caller's is worker 0, the others 1 to workers - 1;
// fewer when the system gives no more threads) and returns when all are
// done. Tasks must not allocate counted memory or call the caller's
// callbacks.
using TaskFn = void (*)(void* context, int task, int worker);
void RunTasks(int first, int last, int workers, TaskFn fn, void* context);

// The same, with poll(pollContext) asked on the caller's thread between
// the tasks it runs (while the others go on with theirs): when it answers
// false no further task starts, and RunTasks returns false once those
// running are done.
using PollFn = bool (*)(void* pollContext);
bool RunTasks(int first, int last, int workers, TaskFn fn, void* context, PollFn poll,
              void* pollContext);

// One round made of independent task lists: group g's tasks are
// fn(context, i, worker) for i in [0, count), the groups' tasks taken in
// the groups' order; as RunTasks otherwise (poll may be null).
struct TaskGroup {
    int count = 0;
    TaskFn fn = nullptr;
    void* context = nullptr;
};
bool RunTaskGroups(const TaskGroup* groups, int n, int workers, PollFn poll = nullptr,
                   void* pollContext = nullptr);

// ... with a callable `poll()`.
template <typename Poll>
bool RunTaskGroups(const TaskGroup* groups, int n, int workers, Poll& poll) {
    return RunTaskGroups(
        groups, n, workers, [](void* p) { return (*static_cast<Poll*>(p))(); }, &poll);
}

// A group of `count` tasks of a callable `task(i, worker)`, which must
// outlive the round.
template <typename Task>
TaskGroup GroupOf(int count, Task& task) {
    return {count, [](void* c, int i, int w) { (*static_cast<Task*>(c))(i, w); }, &task};
}

// A round run on the helpers alone (up to workers - 1 of them, worker ids
// from 1) while the caller's thread goes on with its own work:
// FinishTasks runs on the caller's thread (as worker 0) the tasks no
// helper took and returns when all are done. One such round at a time
// (StartTasks finishes the one before); RunTasks called while one is
// started finishes it when its tasks are all done, and runs its own on the
// caller's thread alone when they are not.
void StartTasks(int first, int last, int workers, TaskFn fn, void* context);
// Returns at once when no round is started.
void FinishTasks();

// Wakes the helpers of the rounds of up to `workers` workers to come soon:
// a read asks it before the steps it makes on the caller's thread alone
// ahead of its first round, so that its helpers are ready for that round,
// not asleep. (Helpers not woken by it are woken by the round.)
void WarmTasks(int workers);

// Tasks over `count` items (rows) in `runs` runs of neighbouring items,
// each task `per` neighbours of its run, task t in run t % runs: the tasks
// that run at once, taken in order, lie in different runs, far apart. A
// thread then writes stretches of memory of its own (fresh pages faulted
// in by one thread, not by several side by side), instead of rows between
// other threads' rows.
class SpreadTasks {
public:
    SpreadTasks(int count, int runs, int per)
        : count_(count),
          runRows_(runs > 0 ? (count + runs - 1) / runs : 0),
          runs_(runs),
          per_(per) {}
    int Tasks() const { return runRows_ == 0 ? 0 : runs_ * ((runRows_ + per_ - 1) / per_); }
    // Items [*begin, *end) of task t, an empty range at the end of a run.
    void Items(int t, int* begin, int* end) const {
        const int run = t % runs_;
        const int runEnd = std::min(count_, (run + 1) * runRows_);
        *begin = std::min(runEnd, run * runRows_ + t / runs_ * per_);
        *end = std::min(runEnd, *begin + per_);
    }

private:
    int count_, runRows_, runs_, per_;
};

// The same with a callable `task(i, worker)`.
template <typename Task>
void RunTasks(int first, int last, int workers, Task& task) {
    RunTasks(
        first, last, workers, [](void* c, int i, int w) { (*static_cast<Task*>(c))(i, w); }, &task);
}

// ... and a callable `poll()`.
template <typename Task, typename Poll>
bool RunTasks(int first, int last, int workers, Task& task, Poll& poll) {
    return RunTasks(
        first, last, workers, [](void* c, int i, int w) { (*static_cast<Task*>(c))(i, w); }, &task,
        [](void* p) { return (*static_cast<Poll*>(p))(); }, &poll);
}

}  // namespace pcd

#endif
