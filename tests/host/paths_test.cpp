// Folder, base name and stem of a path, by which outputs and messages are named.
#include "host/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "folder_test.h"

namespace {

using PathsFolder = hosttest::FolderTest;

TEST(Paths, FolderStemAndJoin) {
    EXPECT_EQ(host::DirectoryOf("a/b/c.pcd"), "a/b");
    EXPECT_EQ(host::DirectoryOf("c.pcd"), ".");
    EXPECT_EQ(host::DirectoryOf("/c.pcd"), "/");
    EXPECT_EQ(host::StemOf("/cd/PHOTO_CD/IMAGES/IMG0001.PCD"), "IMG0001");
    EXPECT_EQ(host::StemOf("x.tar.gz"), "x.tar");
    EXPECT_EQ(host::StemOf(".hidden"), ".hidden");
    EXPECT_EQ(host::JoinPath("out", "a.tif"), "out/a.tif");
    EXPECT_EQ(host::JoinPath("out/", "a.tif"), "out/a.tif");
    EXPECT_EQ(host::JoinPath(".", "a.tif"), "a.tif");
}

TEST(Paths, BaseNameKeepsTheExtensionAndDropsOnlyTheFolder) {
    EXPECT_EQ(host::BaseName("/cd/PHOTO_CD/IMAGES/IMG0001.PCD"), "IMG0001.PCD");
    EXPECT_EQ(host::BaseName("IMG0001.PCD"), "IMG0001.PCD");
    EXPECT_EQ(host::BaseName("out/"), "");
    EXPECT_EQ(host::StemOf("a.d/IMG0001"), "IMG0001") << "a dot in a folder is no extension";
}

TEST(Paths, AnotherExtension) {
    EXPECT_EQ(host::WithExtension("out/x.png", ".tif"), "out/x.tif");
    EXPECT_EQ(host::WithExtension("x", ".pgm"), "x.pgm");
    EXPECT_EQ(host::WithExtension("a.d/x", ".tif"), "a.d/x.tif");
}

TEST(Paths, TheParentFolderPassesOverADiscsOwnFolders) {
    EXPECT_EQ(host::ParentName("roll2/IMG0001.PCD"), "roll2");
    EXPECT_EQ(host::ParentName("/media/roll2/PHOTO_CD/IMAGES/IMG0001.PCD"), "roll2");
    EXPECT_EQ(host::ParentName("/media/roll3/photo_cd/images/img0001.pcd"), "roll3");
    EXPECT_EQ(host::ParentName("a/b/../c/./IMG0001.PCD"), "c");
    EXPECT_EQ(host::ParentName("/IMG0001.PCD"), "root");
    // The current folder by its own name.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = host::BaseName(cwd);
    EXPECT_EQ(host::ParentName("IMG0001.PCD"), here.empty() ? "root" : here);
}

TEST_F(PathsFolder, MakeFoldersMakesEveryMissingFolder) {
    EXPECT_EQ(host::MakeFolders(root + "/a/b/c/", 0755), "");
    struct stat st {};
    EXPECT_EQ(stat((root + "/a/b/c").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(host::MakeFolders(root + "/a/b", 0755), "") << "there already";
    std::ofstream(root + "/file") << "x";
    EXPECT_NE(host::MakeFolders(root + "/file/sub", 0755).find("cannot make the folder"),
              std::string::npos);
}

}  // namespace
