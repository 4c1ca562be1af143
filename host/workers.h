// workers.h - -j N: files converted in worker processes.
//
// Each worker takes the next file index from a shared pipe and tells the
// main process on another when it starts a file, which temporary files it
// makes and removes, and how the file went. So the main process knows the
// file a worker was converting when it died (killed, say): it removes that
// worker's temporary files and names the lost file. A signal sent to qvhost
// alone is passed on to the workers.
#ifndef QVHOST_WORKERS_H
#define QVHOST_WORKERS_H

#include <cstddef>
#include <functional>
#include <string>

namespace host {

struct WorkerTasks {
    // In a worker: converts file `index`; its exit status.
    std::function<int(size_t index)> convert;
    // In the main process, as each file's status comes back (or its
    // worker died: kExitError).
    std::function<void(size_t index, int status)> done;
    // The file's name, for the message about a lost file.
    std::function<std::string(size_t index)> nameOf;
};

// Runs tasks.convert(i) for every i from `first` to before `end` in at most
// `jobs` processes and returns the combined status (CombineStatus); a file
// whose status never came back counts as an error, or as cancelled after an
// interrupt.
int ConvertInWorkers(size_t first, size_t end, int jobs, const WorkerTasks& tasks);

}  // namespace host

#endif
