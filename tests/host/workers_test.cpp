// -j: files handed out to worker processes, their statuses collected.
#include "host/workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "folder_test.h"
#include "host/interrupts.h"
#include "host/messages.h"

namespace {

class Workers : public hosttest::FolderTest {
protected:
    // Runs in a worker: leaves a mark per file, and fails a file that was
    // converted before.
    int Mark(size_t index) const {
        const int fd = open(Marker(index).c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
        if (fd < 0)
            return host::kExitError;
        close(fd);
        return host::kExitOk;
    }
    bool Marked(size_t index) const {
        struct stat st {};
        return stat(Marker(index).c_str(), &st) == 0;
    }
    std::string Marker(size_t index) const { return root + "/" + std::to_string(index); }

    // Runs the workers; `statuses` gets what came back, in this process.
    int Run(size_t first, size_t end, int jobs, std::function<int(size_t)> convert) {
        host::WorkerTasks tasks;
        tasks.convert = std::move(convert);
        tasks.done = [&](size_t index, int status) { statuses[index] = status; };
        tasks.nameOf = [](size_t index) { return "file" + std::to_string(index); };
        return host::ConvertInWorkers(first, end, jobs, tasks);
    }
    int Converted() const {
        int n = 0;
        for (const auto& [index, status] : statuses) n += status == host::kExitOk;
        return n;
    }
    std::map<size_t, int> statuses;
};

TEST_F(Workers, EveryFileOnceAndTheWorstStatusWins) {
    const int status = Run(2, 12, 3, [&](size_t index) -> int {
        const int marked = Mark(index);
        if (index == 5)
            return host::kExitError;
        if (index == 7)
            return host::kExitUsage;
        return marked;
    });
    EXPECT_EQ(status, host::kExitUsage);
    EXPECT_EQ(Converted(), 8);
    EXPECT_EQ(statuses.size(), 10u) << "each file's status came back";
    EXPECT_EQ(statuses[5], host::kExitError);
    EXPECT_FALSE(Marked(0));
    EXPECT_FALSE(Marked(1));
    for (size_t i = 2; i < 12; ++i) EXPECT_TRUE(Marked(i)) << i;
    EXPECT_FALSE(Marked(12));
}

TEST_F(Workers, MoreJobsThanFilesConvertsEachOnce) {
    const int status = Run(0, 2, 8, [&](size_t index) { return Mark(index); });
    EXPECT_EQ(status, host::kExitOk);
    EXPECT_EQ(Converted(), 2);
}

TEST_F(Workers, FilesWhoseStatusNeverComesBackAreErrors) {
    // One worker, which ends on the third file: that file is lost, the rest
    // are never done.
    const int status = Run(0, 6, 1, [&](size_t index) -> int {
        if (index == 2)
            _exit(0);
        return Mark(index);
    });
    EXPECT_EQ(status, host::kExitError);
    EXPECT_EQ(Converted(), 2);
    EXPECT_EQ(statuses[2], host::kExitError) << "the lost file is named";
    EXPECT_TRUE(Marked(1));
    EXPECT_FALSE(Marked(3));
}

TEST_F(Workers, AKilledWorkersTemporaryFileIsRemovedAndTheOthersGoOn) {
    const std::string temporary = root + "/.x.tif.qvhost-test";
    const int status = Run(0, 4, 2, [&](size_t index) -> int {
        if (index == 1) {
            std::ofstream(temporary) << "half an image";
            host::AddPendingTemporary(temporary);
            kill(getpid(), SIGKILL);
        }
        return Mark(index);
    });
    EXPECT_EQ(status, host::kExitError);
    EXPECT_EQ(statuses[1], host::kExitError);
    EXPECT_EQ(Converted(), 3) << "the other worker takes the rest";
    struct stat st {};
    EXPECT_NE(stat(temporary.c_str(), &st), 0) << "removed by the main process";
}

}  // namespace
