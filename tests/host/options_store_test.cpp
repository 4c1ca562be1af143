// The read options qvhost remembers.
#include "host/options_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "folder_test.h"

namespace {

class OptionsStore : public hosttest::FolderTest {};

TEST_F(OptionsStore, WhatIsSavedComesBack) {
    const std::string dir = root + "/a/b/qvhost";  // folders made as needed
    std::string problem;
    ASSERT_TRUE(host::SaveRememberedOptions(dir, ReadOptions{1, 5}, &problem)) << problem;
    const auto back = host::LoadRememberedOptions(dir);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colorChoice, 1);
    EXPECT_EQ(back->resolution, 5);
    ASSERT_TRUE(host::SaveRememberedOptions(dir, ReadOptions{0, 2}));
    EXPECT_EQ(host::LoadRememberedOptions(dir)->resolution, 2) << "the last use wins";
    // Nothing else left in the folder (no temporary files).
    EXPECT_EQ(std::system(("test $(ls -A '" + dir + "' | wc -l) -eq 1").c_str()), 0);
}

// A batch saves the same options after every file: only a change is
// written (a new file renamed into place), the same options leave the file.
TEST_F(OptionsStore, TheSameOptionsLeaveTheFileAndOthersReplaceIt) {
    const std::string dir = root + "/qvhost";
    const std::string file = host::OptionsFile(dir);
    auto inode = [&] {
        struct stat st {};
        return stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    ASSERT_TRUE(host::SaveRememberedOptions(dir, ReadOptions{1, 5}));
    const ino_t first = inode();
    ASSERT_NE(first, 0u);
    ASSERT_TRUE(host::SaveRememberedOptions(dir, ReadOptions{1, 5}));
    EXPECT_EQ(inode(), first) << "the same options: the file is left";
    ASSERT_TRUE(host::SaveRememberedOptions(dir, ReadOptions{1, 4}));
    EXPECT_NE(inode(), first) << "other options: a new file";
    EXPECT_EQ(host::LoadRememberedOptions(dir)->resolution, 4);
    // A file that holds something else (a hand edit) is replaced even when
    // it parses as the same options.
    std::ofstream(file) << "colorChoice 1\nresolution 4\n";
    const ino_t edited = inode();
    ASSERT_TRUE(host::SaveRememberedOptions(dir, ReadOptions{1, 4}));
    EXPECT_NE(inode(), edited);
    EXPECT_EQ(host::LoadRememberedOptions(dir)->resolution, 4);
}

TEST_F(OptionsStore, NothingRememberedWithoutAFile) {
    EXPECT_FALSE(host::LoadRememberedOptions(root + "/none"));
    EXPECT_FALSE(host::LoadRememberedOptions(""));
}

TEST_F(OptionsStore, AFileWithBadContentsIsIgnoredWithAReason) {
    const char* contents[] = {"colorChoice 2\n",                              // no resolution
                              "colorChoice 3\nresolution 3\n",                // no such colour
                              "colorChoice 2\nresolution 6\n",                // no such resolution
                              "colorChoice 2\nresolution 3 extra\n",          // trailing text
                              "colour 2\nresolution 3\n",                     // unknown key
                              "colorChoice 2\nresolution 3\nresolution 4\n",  // twice
                              "\x01\x02\x03"};
    for (const char* text : contents) {
        std::ofstream(host::OptionsFile(root)) << text;
        std::string problem;
        EXPECT_FALSE(host::LoadRememberedOptions(root, &problem)) << text;
        EXPECT_NE(problem.find("ignored"), std::string::npos) << text;
    }
}

TEST_F(OptionsStore, TheTextParsesBackWithComments) {
    const std::string text = host::FormatOptions(ReadOptions{2, 4});
    EXPECT_EQ(text[0], '#');
    const auto back = host::ParseOptions(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->colorChoice, 2);
    EXPECT_EQ(back->resolution, 4);
}

TEST_F(OptionsStore, TheFolderFollowsXdgConfigHomeThenHome) {
    const char* savedXdg = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string keepXdg = savedXdg ? savedXdg : "", keepHome = savedHome ? savedHome : "";
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(host::ConfigDirectory(), "/x/config/qvhost");
    setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
    EXPECT_EQ(host::ConfigDirectory(), "/home/u/.config/qvhost");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(host::ConfigDirectory(), "/home/u/.config/qvhost");
    unsetenv("HOME");
    EXPECT_EQ(host::ConfigDirectory(), "");
    if (savedXdg)
        setenv("XDG_CONFIG_HOME", keepXdg.c_str(), 1);
    if (savedHome)
        setenv("HOME", keepHome.c_str(), 1);
}

TEST_F(OptionsStore, AnUnwritableFolderIsReported) {
    // /proc takes no new folders, not even from root.
    std::string problem;
    EXPECT_FALSE(
        host::SaveRememberedOptions("/proc/qvhost-test/qvhost", ReadOptions{2, 3}, &problem));
    EXPECT_NE(problem.find("/proc/qvhost-test"), std::string::npos) << problem;
}

TEST_F(OptionsStore, AFileInTheWayOfTheFolderIsReported) {
    std::ofstream(root + "/blocker") << "x";
    std::string problem;
    EXPECT_FALSE(
        host::SaveRememberedOptions(root + "/blocker/qvhost", ReadOptions{2, 3}, &problem));
    EXPECT_FALSE(problem.empty());
}

}  // namespace
