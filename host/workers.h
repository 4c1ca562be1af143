// workers.h - -j N: files converted in worker processes.
//
// Each worker takes the next file index from a shared pipe, converts it and
// reports its status on another; a signal sent to qvhost alone is passed on
// to the workers.
#ifndef QVHOST_WORKERS_H
#define QVHOST_WORKERS_H

#include <cstddef>
#include <functional>

namespace host {

// Runs convert(i) for every i from `first` to before `end` in at most
// `jobs` processes and returns the combined status (CombineStatus); a file
// whose status never came back counts as an error, or as cancelled after an
// interrupt. `converted` is raised by the number of files that came back
// with kExitOk.
int ConvertInWorkers(size_t first, size_t end, int jobs,
                     const std::function<int(size_t index)>& convert, int* converted);

}  // namespace host

#endif
