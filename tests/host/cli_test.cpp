// qvhost's command line.
#include "host/cli.h"

#include <gtest/gtest.h>

#include <sstream>

#include "zuzezavu/host_block.h"

namespace {

host::ParseOutcome Parse(std::vector<std::string> args) {
    std::vector<const char*> argv = {"qvhost"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    return host::ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(Cli, OpenWithEveryOption) {
    const host::ParseOutcome p =
        Parse({"open", "a.pcd", "-o", "out.tif", "--mode", "lab", "--resolution=base*16", "--lab",
               "tiff-icclab", "--memory", "64M", "-j", "3", "--module", "/m.so", "-q",
               "--threads=12", "--strict"});
    ASSERT_TRUE(p.ok) << p.error;
    const host::CommandLine& l = p.line;
    EXPECT_EQ(l.command, host::Command::Open);
    EXPECT_EQ(l.files, std::vector<std::string>{"a.pcd"});
    EXPECT_EQ(l.output, "out.tif");
    EXPECT_EQ(l.colorChoice, CHOICE_LAB);
    EXPECT_EQ(l.resolution, 5);
    EXPECT_EQ(l.format, host::OutputFormat::Tiff) << "taken from -o's extension";
    EXPECT_EQ(l.lab, host::LabEncoding::IccLab);
    EXPECT_EQ(l.memory, 64 << 20);
    EXPECT_EQ(l.jobs, 3);
    EXPECT_EQ(l.modulePath, "/m.so");
    EXPECT_TRUE(l.quiet);
    EXPECT_EQ(l.threads, 12);
    EXPECT_TRUE(l.strict);
}

TEST(Cli, DefaultsOfOpen) {
    const host::ParseOutcome p = Parse({"open", "a.pcd", "b.pcd"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.line.colorChoice);
    EXPECT_FALSE(p.line.resolution);
    EXPECT_FALSE(p.line.format) << "settled per image: TIFF unless given";
    EXPECT_EQ(p.line.lab, host::LabEncoding::CieLab);
    EXPECT_EQ(p.line.jobs, 1);
    EXPECT_FALSE(p.line.ask);
    EXPECT_FALSE(p.line.threads) << "the cores available, settled when the files are known";
    EXPECT_FALSE(p.line.strict);
    EXPECT_EQ(p.line.files.size(), 2u);
}

TEST(Cli, ShortOptionsTakeTheirValueAttached) {
    const host::ParseOutcome p = Parse({"open", "-j4", "-dout", "x.pcd"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.jobs, 4);
    EXPECT_EQ(p.line.directory, "out");
}

TEST(Cli, FilesAfterDoubleDashMayStartWithADash) {
    const host::ParseOutcome p = Parse({"open", "--mode", "rgb", "--", "-x.pcd"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.files, std::vector<std::string>{"-x.pcd"});
}

TEST(Cli, HelpAndVersionAnywhere) {
    EXPECT_EQ(Parse({"--help"}).line.command, host::Command::Help);
    EXPECT_EQ(Parse({"open", "x.pcd", "-h"}).line.command, host::Command::Help);
    EXPECT_EQ(Parse({"--version"}).line.command, host::Command::Version);
    EXPECT_TRUE(Parse({"--version"}).ok);
}

TEST(Cli, PreviewAndAbout) {
    host::ParseOutcome p = Parse({"preview", "a.pcd", "-o", "t.png"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.command, host::Command::Preview);
    EXPECT_EQ(p.line.format, host::OutputFormat::Png);
    p = Parse({"preview", "a.pcd"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.line.format, host::OutputFormat::Png) << "a thumbnail is a PNG by default";
    p = Parse({"about"});
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.line.command, host::Command::About);
}

struct BadCase {
    std::vector<std::string> args;
    const char* messagePart;
};

class CliRefuses : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliRefuses, WithAClearMessage) {
    const host::ParseOutcome p = Parse(GetParam().args);
    EXPECT_FALSE(p.ok);
    EXPECT_NE(p.error.find(GetParam().messagePart), std::string::npos) << p.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliRefuses,
    ::testing::Values(
        BadCase{{}, "no command"}, BadCase{{"convert", "a.pcd"}, "unknown command"},
        BadCase{{"open"}, "at least one"}, BadCase{{"open", "a.pcd", "--mode", "cmyk"}, "--mode"},
        BadCase{{"open", "a.pcd", "--resolution", "6"}, "--resolution"},
        BadCase{{"open", "a.pcd", "--resolution", "base*8"}, "--resolution"},
        BadCase{{"open", "a.pcd", "--format", "webp"}, "--format"},
        BadCase{{"open", "a.pcd", "--lab", "png"}, "--lab"},
        BadCase{{"open", "a.pcd", "--memory", "0"}, "--memory"},
        BadCase{{"open", "a.pcd", "--memory", "3G"}, "--memory"},
        BadCase{{"open", "a.pcd", "--memory", "12Q"}, "--memory"},
        BadCase{{"open", "a.pcd", "-j", "0"}, "-j"},
        BadCase{{"open", "a.pcd", "-j"}, "needs a value"},
        BadCase{{"open", "a.pcd", "--threads", "0"},
                "--threads must be a number of threads from 1 to 64, not '0'"},
        BadCase{{"open", "a.pcd", "--threads", "65"}, "from 1 to 64, not '65'"},
        BadCase{{"open", "a.pcd", "--threads", "4x"}, "--threads must be"},
        BadCase{{"open", "a.pcd", "--threads", ""}, "--threads must be"},
        BadCase{{"open", "a.pcd", "--threads"}, "needs a value"},
        BadCase{{"open", "a.pcd", "--strict=yes"}, "takes no value"},
        BadCase{{"preview", "a.pcd", "--threads", "2"}, "not an option of preview"},
        BadCase{{"open", "a.pcd", "b.pcd", "-o", "x.tif"}, "several input files"},
        BadCase{{"open", "a.pcd", "-o", "x.tif", "-d", "out"}, "not both"},
        BadCase{{"open", "a.pcd", "-o", "x.webp"}, "cannot tell the format"},
        BadCase{{"open", "a.pcd", "--mode", "lab", "-o", "x.png"}, "only be saved as TIFF"},
        BadCase{{"open", "a.pcd", "--mode", "lab", "--format", "pnm"}, "only be saved as TIFF"},
        BadCase{{"open", "a.pcd", "--ask", "--mode", "rgb"}, "--ask"},
        BadCase{{"open", "a.pcd", "-o", "x.tif", "--format", "png"},
                "-o x.tif names a TIFF file but --format asks for PNG"},
        BadCase{{"open", "a.pcd", "--mode", "gray", "-o", "x.ppm"},
                "names an RGB (PPM) image but the colour mode is gray: name it x.pgm or x.pnm"},
        BadCase{{"open", "a.pcd", "--mode", "rgb", "-o", "d/x.pgm"},
                "names a gray (PGM) image but the colour mode is RGB: name it d/x.ppm or d/x.pnm"},
        BadCase{{"open", "a.pcd", "--mode", "lab", "-o", "out/x.png"}, "name the output out/x.tif"},
        BadCase{{"open", "a.pcd", "--name", "{stem}", "-o", "x.tif"}, "--name names the outputs"},
        BadCase{{"open", "a.pcd", "--name", "sub/{stem}"}, "cannot hold '/'"},
        BadCase{{"open", "a.pcd", "--name", "{size}"}, "not '{size}'"},
        BadCase{{"open", "a.pcd", "--name", "{stem"}, "not '{'"},
        BadCase{{"open", "a.pcd", "--resolution", "base8"}, "--resolution"},
        BadCase{{"preview", "a.pcd", "-o", "t.pgm"}, "names a gray (PGM) image"},
        BadCase{{"open", "a.pcd", "--bogus"}, "unknown option '--bogus'"},
        BadCase{{"open", "a.pcd", "--ask=yes"}, "takes no value"},
        BadCase{{"preview", "a.pcd", "--mode", "rgb"}, "not an option of preview"},
        BadCase{{"preview", "a.pcd", "b.pcd"}, "exactly one"},
        BadCase{{"about", "a.pcd"}, "no file"}, BadCase{{"about", "-j", "2"}, "not an option"}));

TEST(Cli, ResolutionNamesAndNumbers) {
    const std::pair<const char*, int> table[] = {
        {"1", 1},      {"base/16", 1},
        {"BASE/4", 2}, {"2", 2},
        {"base", 3},   {"Base*4", 4},
        {"4", 4},      {"base*16", 5},
        {"5", 5},      {"base-16", 1},
        {"base-4", 2}, {"base4", 4},
        {"BASE16", 5}, {"max", host::kLargestLevel},
    };
    for (const auto& [text, want] : table) EXPECT_EQ(host::ParseResolution(text), want) << text;
    EXPECT_FALSE(host::ParseResolution("0"));
    EXPECT_FALSE(host::ParseResolution("base*64"));
    EXPECT_FALSE(host::ParseResolution(""));
}

TEST(Cli, ModesAreTheModulesColourCodes) {
    EXPECT_EQ(host::ParseMode("gray"), 0);
    EXPECT_EQ(host::ParseMode("lab"), 1) << "Photo YCC delivered as L*a*b*";
    EXPECT_EQ(host::ParseMode("RGB"), 2);
    EXPECT_FALSE(host::ParseMode("ycc"));
}

TEST(Cli, BytesWithSuffixes) {
    EXPECT_EQ(host::ParseBytes("1"), 1);
    EXPECT_EQ(host::ParseBytes("64k"), 64 * 1024);
    EXPECT_EQ(host::ParseBytes("96M"), 96 << 20);
    EXPECT_EQ(host::ParseBytes("1G"), 1 << 30);
    EXPECT_EQ(host::ParseBytes("2147483647"), 2147483647);
    EXPECT_FALSE(host::ParseBytes("2147483648"));
    EXPECT_FALSE(host::ParseBytes("2G"));
    EXPECT_FALSE(host::ParseBytes("-5"));
    EXPECT_FALSE(host::ParseBytes("M"));
}

TEST(Cli, FormatFromTheExtension) {
    EXPECT_EQ(host::FormatFromName("a/b.TIFF"), host::OutputFormat::Tiff);
    EXPECT_EQ(host::FormatFromName("x.tif"), host::OutputFormat::Tiff);
    EXPECT_EQ(host::FormatFromName("x.png"), host::OutputFormat::Png);
    EXPECT_EQ(host::FormatFromName("x.pgm"), host::OutputFormat::Pnm);
    EXPECT_EQ(host::FormatFromName("x.ppm"), host::OutputFormat::Pnm);
    EXPECT_EQ(host::FormatFromName("x.pnm"), host::OutputFormat::Pnm);
    EXPECT_FALSE(host::FormatFromName("x.pcd"));
    EXPECT_FALSE(host::FormatFromName("tif"));
    EXPECT_EQ(host::ChoiceFromName("x.PGM"), CHOICE_GRAY);
    EXPECT_EQ(host::ChoiceFromName("x.ppm"), CHOICE_RGB);
    EXPECT_FALSE(host::ChoiceFromName("x.pnm")) << "either";
    EXPECT_FALSE(host::ChoiceFromName("x.tif"));
}

TEST(Cli, TheNameAndTheFormatAgree) {
    host::ParseOutcome p = Parse({"open", "a.pcd", "-o", "x.tiff", "--format", "tiff"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.line.formatFromName);
    p = Parse({"open", "a.pcd", "-o", "x.pgm", "--mode", "gray"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.line.nameChoice, CHOICE_GRAY);
    p = Parse({"open", "a.pcd", "-o", "x.pnm", "--mode", "rgb"});
    EXPECT_TRUE(p.ok) << p.error;
    // Without an extension --format decides; standard output is TIFF unless
    // told.
    p = Parse({"open", "a.pcd", "-o", "/dev/null", "--format", "png"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.line.formatFromName);
    p = Parse({"open", "a.pcd", "-o", "-"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_FALSE(p.line.format);
    // Lab names a TIFF name, or --format tiff when there is no name.
    EXPECT_NE(Parse({"open", "a.pcd", "--mode", "lab", "--format", "png", "-d", "o"})
                  .error.find("use --format tiff"),
              std::string::npos);
}

TEST(Cli, InputsOfOneNameAreAcceptedForTheirOutputsAreNamedApart) {
    const host::ParseOutcome p =
        Parse({"open", "cd1/IMG0001.PCD", "cd2/IMG0001.PCD", "-n", "--name", "{dir}-{stem}-{n}"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_TRUE(p.line.noClobber);
    EXPECT_EQ(p.line.nameTemplate, "{dir}-{stem}-{n}");
}

TEST(Cli, OutputsGoToTheFileOrIntoTheFolder) {
    EXPECT_EQ(host::OutputPath(Parse({"open", "a.pcd", "-o", "x/y.tif"}).line, "a.tif"), "x/y.tif");
    EXPECT_EQ(host::OutputPath(Parse({"open", "a.pcd", "-d", "out"}).line, "a.tif"), "out/a.tif");
    EXPECT_EQ(host::OutputPath(Parse({"open", "a.pcd"}).line, "a.tif"), "a.tif")
        << "the current folder";
}

TEST(Cli, TheHelpNamesEveryOption) {
    const std::string help = host::UsageText();
    for (const char* option :
         {"--mode", "--resolution", "--format",         "--lab",  "--memory", "--ask", "-j",
          "-o",     "-d",           "-n, --no-clobber", "--name", "{stem}",   "{dir}", "{level}",
          "{n}",    "base-16",      "base-4",           "base4",  "base16",   "max",   "preview",
          "about",  "130"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
}

TEST(Cli, TheHelpsExamplesNeedNoQuoting) {
    std::istringstream help(host::UsageText());
    std::string line;
    int examples = 0;
    while (std::getline(help, line)) {
        if (line.rfind("  qvhost ", 0) != 0)
            continue;
        ++examples;
        EXPECT_EQ(line.find_first_of("*?[]'\"\\$`()"), std::string::npos) << line;
    }
    EXPECT_GE(examples, 4);
}

}  // namespace
