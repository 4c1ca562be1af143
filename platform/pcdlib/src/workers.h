// workers.h - rows done side by side: a process-wide set of threads that
// run the tasks of one read together with the caller's thread.
#ifndef PCDLIB_SRC_WORKERS_H
#define PCDLIB_SRC_WORKERS_H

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
