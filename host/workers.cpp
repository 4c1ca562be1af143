// Worker processes.
#include "workers.h"

#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "console.h"
#include "interrupts.h"
#include "messages.h"

namespace host {
namespace {

// The two pipes: file indices to the workers, records back.
struct Pipes {
    int work[2] = {-1, -1};
    int results[2] = {-1, -1};
};

// A worker's record: this head, then `length` bytes of a path. Each record
// is one write of at most PIPE_BUF bytes, so records of several workers
// never mix.
enum RecordKind : uint32_t { kStarted, kDone, kTemporaryAdded, kTemporaryRemoved };
struct RecordHead {
    uint32_t kind;
    int32_t pid;
    uint32_t index;
    int32_t status;
    uint32_t length;
};
constexpr size_t kLongestRecordPath = PIPE_BUF - sizeof(RecordHead);

// What the main process knows of a worker.
struct WorkerState {
    bool busy = false;  // started a file that has not come back
    uint32_t index = 0;
    std::set<std::string> temporaries;
};

// What came back from the workers.
struct Tally {
    int status = kExitOk;
    size_t reported = 0;
};

int resultsFd = -1;  // in a worker: where its records go

void Send(uint32_t kind, uint32_t index, int32_t status, const std::string& path = "") {
    if (path.size() > kLongestRecordPath)
        return;  // the worker's own signal handler still removes it
    RecordHead head{kind, static_cast<int32_t>(getpid()), index, status,
                    static_cast<uint32_t>(path.size())};
    char record[PIPE_BUF];
    std::memcpy(record, &head, sizeof head);
    std::memcpy(record + sizeof head, path.data(), path.size());
    const size_t size = sizeof head + path.size();
    while (write(resultsFd, record, size) < 0 && errno == EINTR) {
    }
}

void SendTemporary(const std::string& path, bool added) {
    Send(added ? kTemporaryAdded : kTemporaryRemoved, 0, 0, path);
}

// Writes every index into the work pipe and closes its writing end, so
// that a worker finds the pipe at its end when the files are handed out.
bool HandOut(int fd, size_t first, size_t end) {
    for (size_t i = first; i < end; ++i) {
        const uint32_t index = static_cast<uint32_t>(i);
        if (write(fd, &index, sizeof index) != sizeof index)
            return false;
    }
    close(fd);
    return true;
}

int ConvertGuarded(const WorkerTasks& tasks, size_t index) {
    try {
        return tasks.convert(index);
    } catch (const std::bad_alloc&) {
        Complain(tasks.nameOf(index) + ": out of memory");
        return kExitError;
    }
}

[[noreturn]] void WorkerLoop(const Pipes& pipes, const WorkerTasks& tasks) {
    close(pipes.results[0]);
    resultsFd = pipes.results[1];
    SetWorkerProcesses({});
    SetTemporaryListener(SendTemporary);
    uint32_t index = 0;
    while (!Interrupted() && read(pipes.work[0], &index, sizeof index) == sizeof index) {
        Send(kStarted, index, 0);
        Send(kDone, index, ConvertGuarded(tasks, index));
    }
    _exit(0);
}

// Forks up to `count` workers; `forkError` is the errno of a fork that
// failed.
std::vector<pid_t> StartWorkers(int count, const Pipes& pipes, const WorkerTasks& tasks,
                                int* forkError) {
    std::vector<pid_t> children;
    for (int w = 0; w < count; ++w) {
        const pid_t pid = fork();
        if (pid < 0) {
            *forkError = errno;
            break;
        }
        if (pid == 0)
            WorkerLoop(pipes, tasks);
        children.push_back(pid);
    }
    return children;
}

// Reads exactly `size` bytes; false at the end of the pipe.
bool ReadExactly(int fd, void* into, size_t size, const std::vector<pid_t>& children,
                 bool* forwarded) {
    auto* bytes = static_cast<char*>(into);
    while (size > 0) {
        const ssize_t n = read(fd, bytes, size);
        // Ctrl-C reaches the whole process group on a terminal; a SIGINT
        // sent to this process alone is passed on to the workers.
        if (Interrupted() && !*forwarded) {
            for (pid_t pid : children) kill(pid, SIGINT);
            *forwarded = true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void Take(const RecordHead& head, const std::string& path, const WorkerTasks& tasks,
          WorkerState* worker, Tally* tally) {
    switch (head.kind) {
        case kStarted:
            worker->busy = true;
            worker->index = head.index;
            break;
        case kDone:
            worker->busy = false;
            ++tally->reported;
            tally->status = CombineStatus(tally->status, head.status);
            tasks.done(head.index, head.status);
            break;
        case kTemporaryAdded:
            worker->temporaries.insert(path);
            break;
        default:
            worker->temporaries.erase(path);
            break;
    }
}

// Reads the records until every worker has closed its end.
Tally CollectResults(int fd, const std::vector<pid_t>& children, const WorkerTasks& tasks,
                     std::map<pid_t, WorkerState>* workers) {
    Tally tally;
    bool forwarded = false;
    RecordHead head{};
    while (ReadExactly(fd, &head, sizeof head, children, &forwarded)) {
        std::string path(std::min<size_t>(head.length, kLongestRecordPath), '\0');
        if (!path.empty() && !ReadExactly(fd, path.data(), path.size(), children, &forwarded))
            break;
        Take(head, path, tasks, &(*workers)[head.pid], &tally);
    }
    return tally;
}

std::string HowItEnded(int waitStatus) {
    if (WIFSIGNALED(waitStatus))
        return "was killed by " + SignalName(WTERMSIG(waitStatus));
    if (WIFEXITED(waitStatus))
        return "ended (status " + std::to_string(WEXITSTATUS(waitStatus)) + ") without its result";
    return "ended without its result";
}

// A worker that ended: its temporary files go, and the file it was
// converting is named as lost.
void Bury(pid_t pid, int waitStatus, WorkerState& worker, const WorkerTasks& tasks, Tally* tally) {
    for (const std::string& path : worker.temporaries) unlink(path.c_str());
    if (!worker.busy)
        return;
    const int status = Interrupted() ? kExitCancelled : kExitError;
    if (!Interrupted())
        Complain(tasks.nameOf(worker.index) + ": not converted: its worker process (" +
                 std::to_string(pid) + ") " + HowItEnded(waitStatus));
    ++tally->reported;
    tally->status = CombineStatus(tally->status, status);
    tasks.done(worker.index, status);
}

void WaitFor(const std::vector<pid_t>& children, std::map<pid_t, WorkerState>* workers,
             const WorkerTasks& tasks, Tally* tally) {
    for (pid_t pid : children) {
        int waitStatus = 0;
        while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
        }
        Bury(pid, waitStatus, (*workers)[pid], tasks, tally);
    }
}

}  // namespace

int ConvertInWorkers(size_t first, size_t end, int jobs, const WorkerTasks& tasks) {
    Pipes pipes;
    if (pipe(pipes.work) != 0 || pipe(pipes.results) != 0) {
        Complain(std::string("cannot start workers: ") + std::strerror(errno));
        return kExitError;
    }
    if (!HandOut(pipes.work[1], first, end)) {
        Complain("cannot hand out the files");
        return kExitError;
    }
    const size_t count = end - first;
    int forkError = 0;
    const std::vector<pid_t> children =
        StartWorkers(static_cast<int>(std::min<size_t>(static_cast<size_t>(jobs), count)), pipes,
                     tasks, &forkError);
    SetWorkerProcesses(children);
    close(pipes.work[0]);
    close(pipes.results[1]);
    std::map<pid_t, WorkerState> workers;
    Tally tally = CollectResults(pipes.results[0], children, tasks, &workers);
    close(pipes.results[0]);
    WaitFor(children, &workers, tasks, &tally);
    SetWorkerProcesses({});
    if (children.empty()) {
        Complain(std::string("cannot start workers: ") + std::strerror(forkError));
        return kExitError;
    }
    if (tally.reported < count)
        return CombineStatus(tally.status, Interrupted() ? kExitCancelled : kExitError);
    return tally.status;
}

}  // namespace host
