// Files that appear only when complete.
#include "host/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "folder_test.h"
#include "host/paths.h"

namespace {

class OutputFileTest : public hosttest::FolderTest {
protected:
    int Entries() { return std::system(("exit $(ls -A '" + root + "' | wc -l)").c_str()) >> 8; }
};

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

TEST_F(OutputFileTest, TheDestinationAppearsOnlyOnCommit) {
    const std::string dest = root + "/image.tif";
    host::OutputFile f;
    std::string error;
    ASSERT_TRUE(f.Create(dest, &error)) << error;
    EXPECT_FALSE(Exists(dest));
    EXPECT_TRUE(Exists(f.temporaryPath()));
    EXPECT_EQ(host::DirectoryOf(f.temporaryPath()), root) << "beside the destination";
    ASSERT_EQ(write(f.fd(), "data", 4), 4);
    ASSERT_TRUE(f.Commit(&error)) << error;
    EXPECT_TRUE(Exists(dest));
    EXPECT_EQ(Entries(), 1) << "no temporary file left";
    std::ifstream in(dest);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "data");
    struct stat st {};
    stat(dest.c_str(), &st);
    const mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "permissions of a new file";
}

TEST_F(OutputFileTest, DiscardAndDestructionLeaveNothing) {
    {
        host::OutputFile f;
        std::string error;
        ASSERT_TRUE(f.Create(root + "/a.png", &error));
        f.Discard();
        EXPECT_EQ(Entries(), 0);
        ASSERT_TRUE(f.Create(root + "/b.png", &error));
        ASSERT_EQ(write(f.fd(), "x", 1), 1);
    }
    EXPECT_EQ(Entries(), 0);
}

TEST_F(OutputFileTest, CommitReplacesAnOldFileAtOnce) {
    const std::string dest = root + "/old.ppm";
    std::ofstream(dest) << "old";
    host::OutputFile f;
    std::string error;
    ASSERT_TRUE(f.Create(dest, &error));
    ASSERT_EQ(write(f.fd(), "new", 3), 3);
    std::ifstream before(dest);
    std::string text;
    before >> text;
    EXPECT_EQ(text, "old") << "the old file stays until the commit";
    ASSERT_TRUE(f.Commit(&error));
    std::ifstream after(dest);
    after >> text;
    EXPECT_EQ(text, "new");
}

TEST_F(OutputFileTest, AMissingOrUnusableFolderIsReportedAtCreate) {
    host::OutputFile f;
    std::string error;
    EXPECT_FALSE(f.Create(root + "/missing/x.tif", &error));
    EXPECT_NE(error.find("cannot write to " + root + "/missing"), std::string::npos) << error;
    std::ofstream(root + "/file") << "x";
    EXPECT_FALSE(f.Create(root + "/file/x.tif", &error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    mkdir((root + "/dir.tif").c_str(), 0700);
    EXPECT_FALSE(f.Create(root + "/dir.tif", &error));
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
}

TEST_F(OutputFileTest, TheNameMaySettleAfterCreate) {
    host::OutputFile f;
    std::string error;
    ASSERT_TRUE(f.Create(root + "/x.tif", &error));
    f.SetDestination(root + "/x.pgm");
    ASSERT_TRUE(f.Commit(&error));
    EXPECT_TRUE(Exists(root + "/x.pgm"));
    EXPECT_FALSE(Exists(root + "/x.tif"));
}

}  // namespace
