// The names of a run's outputs.
#include "host/output_names.h"

#include <gtest/gtest.h>

namespace {

std::string LevelWord(size_t i) {
    return i % 2 == 0 ? "base16" : "base";
}

TEST(OutputNames, TheTemplatesPlaceholders) {
    const host::NameFields fields{"IMG0001", "roll2", "base16", "07"};
    EXPECT_EQ(host::ExpandTemplate("{stem}", fields), "IMG0001");
    EXPECT_EQ(host::ExpandTemplate("{dir}-{stem}_{level}.{n}", fields), "roll2-IMG0001_base16.07");
    EXPECT_EQ(host::ExpandTemplate("x{stem}{stem}{", fields), "xIMG0001IMG0001{");
    EXPECT_TRUE(host::UsesLevel("{stem}-{level}"));
    EXPECT_FALSE(host::UsesLevel("{stem}"));
}

TEST(OutputNames, NoTwoAlikeEvenIgnoringCase) {
    // Every disc starts at IMG0001; names differing in case collide on
    // exFAT, NTFS and macOS disks.
    const std::vector<std::string> files = {"roll1/IMG0001.PCD", "roll2/IMG0001.PCD",
                                            "roll3/img0001.pcd", "roll2/sub/../IMG0001.PCD",
                                            "roll1/IMG0002.PCD"};
    const std::vector<std::string> names = host::DistinctNames(files, "", LevelWord);
    const std::vector<std::string> want = {"IMG0001", "roll2_IMG0001", "roll3_img0001",
                                           "roll2_IMG0001-2", "IMG0002"};
    EXPECT_EQ(names, want);
}

TEST(OutputNames, CountersArePaddedToTheCount) {
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) files.push_back("d/IMG" + std::to_string(i) + ".PCD");
    const std::vector<std::string> names =
        host::DistinctNames(files, "photo-{n}-{level}", LevelWord);
    EXPECT_EQ(names[0], "photo-01-base16");
    EXPECT_EQ(names[11], "photo-12-base");
}

TEST(OutputNames, ATemplateWithoutTheStemStillGivesDistinctNames) {
    const std::vector<std::string> files = {"a/x.pcd", "a/y.pcd", "b/z.pcd"};
    const std::vector<std::string> names = host::DistinctNames(files, "same", LevelWord);
    const std::vector<std::string> want = {"same", "a_same", "b_same"};
    EXPECT_EQ(names, want);
}

}  // namespace
