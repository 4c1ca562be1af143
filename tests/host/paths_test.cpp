// The parts of a path that outputs and messages are named by.
#include "host/paths.h"

#include <gtest/gtest.h>

namespace {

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

}  // namespace
