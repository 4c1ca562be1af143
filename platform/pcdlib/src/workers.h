// workers.h - rows done side by side: a process-wide set of threads that
// run the tasks of one read together with the caller's thread.
#ifndef PCDLIB_SRC_WORKERS_H
#define PCDLIB_SRC_WORKERS_H

namespace pcd {

// Runs task(context, i, worker) for every i in [first, last) on `workers`
// threads (the caller's is worker 0, the others 1 to workers - 1) and
// returns when all are done. Tasks must not allocate counted memory or
// call the caller's callbacks.
using TaskFn = void (*)(void* context, int task, int worker);
void RunTasks(int first, int last, int workers, TaskFn fn, void* context);

// The same with a callable `task(i, worker)`.
template <typename Task>
void RunTasks(int first, int last, int workers, Task& task) {
    RunTasks(
        first, last, workers, [](void* c, int i, int w) { (*static_cast<Task*>(c))(i, w); }, &task);
}

}  // namespace pcd

#endif
