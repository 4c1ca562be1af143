// qvhost's command line: the output encodings and the info command.
#include <gtest/gtest.h>

#include "host/cli.h"

namespace {

host::ParseOutcome Parse(std::vector<std::string> args) {
    std::vector<const char*> argv = {"qvhost"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return host::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CliFormats, JpegFromTheNameOrTheFormatWithQualityAndSubsampling) {
    for (const char* name : {"x.jpg", "x.JPEG"}) {
        const host::ParseOutcome p =
            Parse({"open", "a.pcd", "-o", name, "--quality", "75", "--subsampling=420"});
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.line.format, host::OutputFormat::Jpeg) << name;
        EXPECT_EQ(p.line.quality, 75);
        EXPECT_EQ(p.line.subsampling, host::JpegSubsampling::Half420);
    }
    const host::ParseOutcome p = Parse({"open", "a.pcd", "--format", "jpg", "-d", "out"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.format, host::OutputFormat::Jpeg);
    EXPECT_FALSE(p.line.quality) << "the writer's default applies";
    EXPECT_FALSE(p.line.subsampling);
}

TEST(CliFormats, TiffCompressionWordsAndTheDefault) {
    const std::pair<const char*, host::TiffCompression> table[] = {
        {"none", host::TiffCompression::None},
        {"deflate", host::TiffCompression::Deflate},
        {"LZW", host::TiffCompression::Lzw}};
    for (const auto& [word, want] : table) {
        const host::ParseOutcome p = Parse({"open", "a.pcd", "-o", "x.tif", "--compress", word});
        ASSERT_TRUE(p.ok) << word << ": " << p.error;
        EXPECT_EQ(p.line.compression, want) << word;
    }
    // TIFF is the format without -o and --format.
    EXPECT_TRUE(Parse({"open", "a.pcd", "--compress", "lzw"}).ok);
    EXPECT_FALSE(Parse({"open", "a.pcd"}).line.compression);
}

TEST(CliFormats, InfoTakesFilesAndJson) {
    const host::ParseOutcome p = Parse({"info", "a.pcd", "b.pcd", "--json"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.command, host::Command::Info);
    EXPECT_EQ(p.line.files, (std::vector<std::string>{"a.pcd", "b.pcd"}));
    EXPECT_TRUE(p.line.json);
    EXPECT_FALSE(Parse({"info", "a.pcd"}).line.json);
}

TEST(CliFormats, TheHelpNamesTheEncodingsAndInfo) {
    const std::string help = host::UsageText();
    for (const char* part : {"--compress none|deflate|lzw", "--quality N", "--subsampling 444|420",
                             "jpeg", ".jpg", "qvhost info FILE.pcd... [--json]", "ICC profile"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
}

struct BadCase {
    std::vector<std::string> args;
    const char* messagePart;
};

class CliFormatsRefuse : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliFormatsRefuse, WithAClearMessage) {
    const host::ParseOutcome p = Parse(GetParam().args);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(GetParam().messagePart), std::string::npos) << p.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliFormatsRefuse,
    ::testing::Values(
        BadCase{{"open", "a.pcd", "-o", "x.jpg", "--quality", "0"}, "--quality must be"},
        BadCase{{"open", "a.pcd", "-o", "x.jpg", "--quality", "101"}, "--quality must be"},
        BadCase{{"open", "a.pcd", "-o", "x.jpg", "--quality", "9x"}, "--quality must be"},
        BadCase{{"open", "a.pcd", "-o", "x.jpg", "--subsampling", "422"}, "--subsampling must"},
        BadCase{{"open", "a.pcd", "--compress", "zstd"}, "--compress must be"},
        BadCase{{"open", "a.pcd", "-o", "x.png", "--quality", "80"}, "--quality is for JPEG"},
        BadCase{{"open", "a.pcd", "-d", "out", "--subsampling", "420"}, "--subsampling is for"},
        BadCase{{"open", "a.pcd", "-o", "x.jpg", "--compress", "lzw"}, "--compress is for TIFF"},
        BadCase{{"open", "a.pcd", "--mode", "lab", "-o", "x.jpg"}, "only be saved as TIFF"},
        BadCase{{"open", "a.pcd", "--json"}, "not an option of open"},
        BadCase{{"preview", "a.pcd", "--quality", "80"}, "not an option of preview"},
        BadCase{{"info"}, "at least one"},
        BadCase{{"info", "a.pcd", "--mode", "rgb"}, "not an option of info"},
        BadCase{{"info", "a.pcd", "-o", "x.txt"}, "not an option of info"}));

}  // namespace
