// Outputs that never destroy what their path names.
#include "host/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "folder_test.h"
#include "host/paths.h"

namespace {

class OutputFileTest : public hosttest::FolderTest {
protected:
    int Entries() { return std::system(("exit $(ls -A '" + root + "' | wc -l)").c_str()) >> 8; }
    // Opens `path` with `rules`, writes `text` and commits; "" or the error.
    std::string Write(const std::string& path, const std::string& text,
                      const host::OutputRules& rules = {}) {
        host::OutputFile f;
        std::string error;
        if (f.Open(path, rules, &error) != host::OutputState::Ready)
            return error.empty() ? "not ready" : error;
        if (write(f.fd(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            return "short write";
        return f.Commit(&error) ? "" : error;
    }
};

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode;
}

TEST_F(OutputFileTest, TheDestinationAppearsOnlyOnCommit) {
    const std::string dest = root + "/image.tif";
    host::OutputFile f;
    std::string error;
    ASSERT_EQ(f.Open(dest, {}, &error), host::OutputState::Ready) << error;
    EXPECT_FALSE(Exists(dest));
    EXPECT_TRUE(Exists(f.temporaryPath()));
    EXPECT_EQ(host::DirectoryOf(f.temporaryPath()), root) << "beside the destination";
    ASSERT_EQ(write(f.fd(), "data", 4), 4);
    ASSERT_TRUE(f.Commit(&error)) << error;
    EXPECT_EQ(Contents(dest), "data");
    EXPECT_EQ(Entries(), 1) << "no temporary file left";
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(ModeOf(dest) & 0777, 0666 & ~mask) << "permissions of a new file";
}

// The writeback started while a file is written (as TIFF's header is
// rewritten at the end) leaves the file's position and bytes to the writer.
TEST_F(OutputFileTest, WritebackWhileWritingKeepsWhatIsWrittenLater) {
    const std::string dest = root + "/image.tif";
    host::OutputFile f;
    std::string error;
    f.StartWriteback();  // nothing open yet: nothing to do
    ASSERT_EQ(f.Open(dest, {}, &error), host::OutputState::Ready) << error;
    ASSERT_EQ(write(f.fd(), "head", 4), 4);
    f.StartWriteback();
    ASSERT_EQ(write(f.fd(), "body", 4), 4);
    f.StartWriteback();
    EXPECT_FALSE(Exists(dest)) << "a writeback is no commit";
    ASSERT_EQ(pwrite(f.fd(), "HEAD", 4, 0), 4);
    ASSERT_TRUE(f.Commit(&error)) << error;
    EXPECT_EQ(Contents(dest), "HEADbody");
    EXPECT_EQ(Entries(), 1);
}

TEST_F(OutputFileTest, DiscardAndDestructionLeaveNothing) {
    {
        host::OutputFile f;
        std::string error;
        ASSERT_EQ(f.Open(root + "/a.png", {}, &error), host::OutputState::Ready);
        f.Discard();
        EXPECT_EQ(Entries(), 0);
        ASSERT_EQ(f.Open(root + "/b.png", {}, &error), host::OutputState::Ready);
        ASSERT_EQ(write(f.fd(), "x", 1), 1);
    }
    EXPECT_EQ(Entries(), 0);
}

TEST_F(OutputFileTest, CommitReplacesAnOldFileAtOnceKeepingItsPermissions) {
    const std::string dest = root + "/old.ppm";
    std::ofstream(dest) << "old";
    chmod(dest.c_str(), 0640);
    host::OutputFile f;
    std::string error;
    ASSERT_EQ(f.Open(dest, {}, &error), host::OutputState::Ready);
    ASSERT_EQ(write(f.fd(), "new", 3), 3);
    EXPECT_EQ(Contents(dest), "old") << "the old file stays until the commit";
    ASSERT_TRUE(f.Commit(&error));
    EXPECT_EQ(Contents(dest), "new");
    EXPECT_EQ(ModeOf(dest) & 07777, 0640u);
}

// The descriptors of this process that name a file of `folder`.
int OpenIn(const std::string& folder) {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        char target[PATH_MAX + 1] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        if (readlink(link.c_str(), target, PATH_MAX) > 0 &&
            std::string(target).rfind(folder + "/", 0) == 0)
            ++count;
    }
    return count;
}

// The replaced file is closed for the last time (so that its blocks are
// freed) by the next open or the destruction at the latest, however many
// files are replaced.
TEST_F(OutputFileTest, AReplacedFileIsClosedByTheNextOpenOrTheEnd) {
    const std::string dest = root + "/old.tif";
    std::ofstream(dest) << "old";
    {
        host::OutputFile f;
        std::string error;
        for (const char* text : {"one", "two", "three"}) {
            ASSERT_EQ(f.Open(dest, {}, &error), host::OutputState::Ready) << error;
            EXPECT_EQ(OpenIn(root), 1) << "the temporary file alone, before " << text;
            ASSERT_EQ(write(f.fd(), text, std::strlen(text)), std::strlen(text));
            ASSERT_TRUE(f.Commit(&error)) << error;
            EXPECT_EQ(Contents(dest), text);
        }
    }
    EXPECT_EQ(OpenIn(root), 0);
    EXPECT_EQ(Entries(), 1);
}

TEST_F(OutputFileTest, ASymlinkIsFollowedAndKept) {
    mkdir((root + "/real").c_str(), 0700);
    std::ofstream(root + "/real/target.tif") << "old";
    symlink("real/target.tif", (root + "/link.tif").c_str());
    symlink("link.tif", (root + "/link2.tif").c_str());  // through two links
    ASSERT_EQ(Write(root + "/link2.tif", "image"), "");
    EXPECT_TRUE(S_ISLNK(ModeOf(root + "/link.tif")));
    EXPECT_TRUE(S_ISLNK(ModeOf(root + "/link2.tif")));
    EXPECT_EQ(Contents(root + "/real/target.tif"), "image");
    // A link to a file not yet there makes the file.
    symlink("real/new.tif", (root + "/dangling.tif").c_str());
    ASSERT_EQ(Write(root + "/dangling.tif", "made"), "");
    EXPECT_EQ(Contents(root + "/real/new.tif"), "made");
    EXPECT_TRUE(S_ISLNK(ModeOf(root + "/dangling.tif")));
}

TEST_F(OutputFileTest, AFifoIsWrittenInPlaceAndOnlyWhenComplete) {
    const std::string fifo = root + "/pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t reader = fork();
    if (reader == 0) {
        const int in = open(fifo.c_str(), O_RDONLY);
        const int out = open((root + "/read").c_str(), O_CREAT | O_WRONLY, 0600);
        char buffer[64];
        ssize_t n;
        while ((n = read(in, buffer, sizeof buffer)) > 0)
            if (write(out, buffer, static_cast<size_t>(n)) != n)
                break;
        _exit(0);
    }
    host::OutputFile f;
    std::string error;
    ASSERT_EQ(f.Open(fifo, {}, &error), host::OutputState::Ready) << error;
    EXPECT_EQ(f.temporaryPath(), "") << "nothing beside a FIFO";
    ASSERT_EQ(write(f.fd(), "streamed", 8), 8);
    ASSERT_TRUE(f.Commit(&error)) << error;
    int status = 0;
    waitpid(reader, &status, 0);
    EXPECT_TRUE(S_ISFIFO(ModeOf(fifo))) << "never replaced";
    EXPECT_EQ(Contents(root + "/read"), "streamed");
}

TEST_F(OutputFileTest, ADeviceIsWrittenInPlace) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    const std::string device = root + "/null";
    ASSERT_EQ(mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(Write(device, "gone"), "");
    EXPECT_TRUE(S_ISCHR(ModeOf(device)));
    EXPECT_EQ(Entries(), 1);
}

TEST_F(OutputFileTest, RefusalsComeBeforeAnythingIsMade) {
    const std::string input = root + "/in.pcd";
    std::ofstream(input) << "input";
    std::ofstream(root + "/ro.tif") << "keep";
    chmod((root + "/ro.tif").c_str(), 0444);
    mkdir((root + "/dir.tif").c_str(), 0700);
    std::ofstream(root + "/file") << "x";
    symlink("in.pcd", (root + "/alias.tif").c_str());
    host::OutputRules rules;
    rules.input = host::IdentityOf(input);
    rules.inputName = input;
    const std::pair<std::string, std::string> cases[] = {
        {root + "/missing/x.tif", "cannot write to " + root + "/missing"},
        {root + "/file/x.tif", "not a folder"},
        {root + "/dir.tif", "is a folder"},
        {input, "is the input file"},
        {root + "/alias.tif", "is the input file"},
        {root + "/ro.tif", "is read-only"},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_NE(host::OutputFile::Check(path, rules).find(message), std::string::npos) << path;
        host::OutputFile f;
        std::string error;
        EXPECT_EQ(f.Open(path, rules, &error), host::OutputState::Failed) << path;
        EXPECT_NE(error.find(message), std::string::npos) << error;
    }
    EXPECT_EQ(Contents(input), "input");
    EXPECT_EQ(Contents(root + "/ro.tif"), "keep");
    EXPECT_EQ(Entries(), 5) << "no temporary file";
}

TEST_F(OutputFileTest, NoClobberSkipsAnExistingFile) {
    std::ofstream(root + "/there.png") << "old";
    host::OutputRules rules;
    rules.noClobber = true;
    bool skipped = false;
    EXPECT_NE(host::OutputFile::Check(root + "/there.png", rules, &skipped), "");
    EXPECT_TRUE(skipped);
    host::OutputFile f;
    std::string error;
    EXPECT_EQ(f.Open(root + "/there.png", rules, &error), host::OutputState::Skipped);
    EXPECT_EQ(Contents(root + "/there.png"), "old");
    EXPECT_EQ(Write(root + "/new.png", "new", rules), "") << "a new file is written";
}

TEST_F(OutputFileTest, TheTemporaryNameFitsTheLongestName) {
    const std::string name = std::string(251, 'n') + ".tif";  // 255 bytes
    host::OutputFile f;
    std::string error;
    ASSERT_EQ(f.Open(root + "/" + name, {}, &error), host::OutputState::Ready) << error;
    EXPECT_LE(host::BaseName(f.temporaryPath()).size(), 255u);
    ASSERT_TRUE(f.Commit(&error)) << error;
    EXPECT_TRUE(Exists(root + "/" + name));
}

TEST_F(OutputFileTest, AnOptionsFileIsWrittenOnlyAsARegularFile) {
    std::string error;
    ASSERT_TRUE(host::WriteFileAtomically(root + "/options", "text", &error)) << error;
    EXPECT_EQ(Contents(root + "/options"), "text");
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    EXPECT_FALSE(host::WriteFileAtomically(root + "/fifo", "text", &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
}

}  // namespace
