// Worker processes.
#include "workers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "console.h"
#include "interrupts.h"
#include "messages.h"

namespace host {
namespace {

// The two pipes: file indices to the workers, results back.
struct Pipes {
    int work[2] = {-1, -1};
    int results[2] = {-1, -1};
};

// What came back from the workers. A worker reports a file as two int32:
// its index and its status.
struct Tally {
    int status = kExitOk;
    size_t reported = 0;
    int converted = 0;
};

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

[[noreturn]] void WorkerLoop(const Pipes& pipes, const std::function<int(size_t)>& convert) {
    close(pipes.results[0]);
    uint32_t index = 0;
    while (!Interrupted() && read(pipes.work[0], &index, sizeof index) == sizeof index) {
        const int32_t record[2] = {static_cast<int32_t>(index), convert(index)};
        if (write(pipes.results[1], record, sizeof record) != sizeof record)
            break;
    }
    _exit(0);
}

// Forks up to `count` workers; `forkError` is the errno of a fork that
// failed.
std::vector<pid_t> StartWorkers(int count, const Pipes& pipes,
                                const std::function<int(size_t)>& convert, int* forkError) {
    std::vector<pid_t> children;
    for (int w = 0; w < count; ++w) {
        const pid_t pid = fork();
        if (pid < 0) {
            *forkError = errno;
            break;
        }
        if (pid == 0)
            WorkerLoop(pipes, convert);
        children.push_back(pid);
    }
    return children;
}

// Reads the results until every worker has closed its end.
Tally CollectResults(int fd, const std::vector<pid_t>& children) {
    Tally tally;
    int32_t record[2];
    bool forwarded = false;
    for (;;) {
        const ssize_t n = read(fd, record, sizeof record);
        // Ctrl-C reaches the whole process group on a terminal; a SIGINT
        // sent to this process alone is passed on to the workers.
        if (Interrupted() && !forwarded) {
            for (pid_t pid : children) kill(pid, SIGINT);
            forwarded = true;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n != sizeof record)
            break;
        ++tally.reported;
        if (record[1] == kExitOk)
            ++tally.converted;
        tally.status = CombineStatus(tally.status, record[1]);
    }
    return tally;
}

void WaitFor(const std::vector<pid_t>& children) {
    for (pid_t pid : children) {
        int child = 0;
        while (waitpid(pid, &child, 0) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

int ConvertInWorkers(size_t first, size_t end, int jobs,
                     const std::function<int(size_t index)>& convert, int* converted) {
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
                     convert, &forkError);
    close(pipes.work[0]);
    close(pipes.results[1]);
    const Tally tally = CollectResults(pipes.results[0], children);
    close(pipes.results[0]);
    WaitFor(children);
    *converted += tally.converted;
    if (children.empty()) {
        Complain(std::string("cannot start workers: ") + std::strerror(forkError));
        return kExitError;
    }
    if (tally.reported < count)
        return CombineStatus(tally.status, Interrupted() ? kExitCancelled : kExitError);
    return tally.status;
}

}  // namespace host
