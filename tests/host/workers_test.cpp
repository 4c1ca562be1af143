// -j: files handed out to worker processes, their statuses collected.
#include "host/workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "folder_test.h"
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
};

TEST_F(Workers, EveryFileOnceAndTheWorstStatusWins) {
    int converted = 4;
    const int status = host::ConvertInWorkers(
        2, 12, 3,
        [&](size_t index) -> int {
            const int marked = Mark(index);
            if (index == 5)
                return host::kExitError;
            if (index == 7)
                return host::kExitUsage;
            return marked;
        },
        &converted);
    EXPECT_EQ(status, host::kExitUsage);
    EXPECT_EQ(converted, 4 + 8) << "added to the files converted before";
    EXPECT_FALSE(Marked(0));
    EXPECT_FALSE(Marked(1));
    for (size_t i = 2; i < 12; ++i) EXPECT_TRUE(Marked(i)) << i;
    EXPECT_FALSE(Marked(12));
}

TEST_F(Workers, MoreJobsThanFilesConvertsEachOnce) {
    int converted = 0;
    const int status = host::ConvertInWorkers(
        0, 2, 8, [&](size_t index) { return Mark(index); }, &converted);
    EXPECT_EQ(status, host::kExitOk);
    EXPECT_EQ(converted, 2);
}

TEST_F(Workers, FilesWhoseStatusNeverComesBackAreErrors) {
    int converted = 0;
    // One worker, which dies on the third file: the rest are never done.
    const int status = host::ConvertInWorkers(
        0, 6, 1,
        [&](size_t index) -> int {
            if (index == 2)
                _exit(0);
            return Mark(index);
        },
        &converted);
    EXPECT_EQ(status, host::kExitError);
    EXPECT_EQ(converted, 2);
    EXPECT_TRUE(Marked(1));
    EXPECT_FALSE(Marked(3));
}

}  // namespace
