// The resource compiler: scripts in, exact .res bytes out, errors refused.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// What one compiler run left behind. A status of -1 means that it did not exit normally, and `res`
// is empty when there is no output file.
struct Output {
    int status = -1;
    Bytes res;
    std::string errors;
};

// Writes the script to a file, runs the compiler on it through the shell and collects the results.
// Process id and counter make the base name unique across parallel processes and repeated calls.
Output Compile(const std::string& script) {
    static int counter = 0;
    const std::string base = ::testing::TempDir() + "rc16_" + std::to_string(::getpid()) + "_" +
                             std::to_string(counter++);
    { std::ofstream(base + ".rc") << script; }
    // The script's stream was a temporary and is closed by now, so the compiler reads the complete
    // text. Standard error goes to a file of its own for the message checks.
    const std::string command =
        std::string(RC16_PATH) + " -o " + base + ".res " + base + ".rc 2>" + base + ".err";
    Output out;
    const int raw = std::system(command.c_str());
    // system() returns a wait status, not the exit code; the code is valid only after a normal
    // exit.
    out.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream res(base + ".res", std::ios::binary);
    // A file that does not exist reads as no bytes, which the error tests use to check that no
    // output was written.
    out.res.assign(std::istreambuf_iterator<char>(res), {});
    std::stringstream err;
    err << std::ifstream(base + ".err").rdbuf();
    out.errors = err.str();
    std::remove((base + ".rc").c_str());
    std::remove((base + ".res").c_str());
    std::remove((base + ".err").c_str());
    return out;
}

struct ByteCase {
    const char* what;
    const char* script;
    Bytes expected;
};
// Found by GoogleTest when it prints the parameter, so a failing case is shown by its description.
void PrintTo(const ByteCase& c, std::ostream* os) {
    *os << c.what;
}

class Rc16Bytes : public ::testing::TestWithParam<ByteCase> {};

TEST_P(Rc16Bytes, WritesExactly) {
    const Output out = Compile(GetParam().script);
    // Stops on a failed compilation and shows the compiler's message, as comparing bytes would say
    // nothing more.
    ASSERT_EQ(out.status, 0) << out.errors;
    EXPECT_EQ(out.res, GetParam().expected);
}

// Expected bytes are type, name, two bytes of flags, four of data length, then the data, low byte
// first. In the first case 1, 0x1234, 5L and -1 take 2 + 2 + 4 + 2 bytes and the strings 2 + 2,
// hence 14. PRELOAD turns the flags from 0x30 into 0x70. In the dialog, both controls gain
// 0x50000000, child and visible, and the length is 17 + 18 + 22 = 57. FONT adds 0x40 to the style
// and puts size and face name after the caption: 16 + 2 + 5 = 23.
INSTANTIATE_TEST_SUITE_P(
    UiScripts, Rc16Bytes,
    ::testing::Values(
        ByteCase{"raw data: words, longs, negative, strings without added zero",
                 "1 RCDATA BEGIN 1, 0x1234, 5L, -1, \"ab\", \"c\\0\" END\n",
                 {0xFF, 10, 0,    0xFF, 1, 0, 0x30, 0, 14,   0,    0,   0,  // header
                  1,    0,  0x34, 0x12, 5, 0, 0,    0, 0xFF, 0xFF, 'a', 'b', 'c', 0}},
        ByteCase{"names and types as upper-case strings, braces",
                 "hello MyType { 7 }\n",
                 {'M', 'Y', 'T',  'Y', 'P', 'E', 0, 'H', 'E', 'L', 'L',
                  'O', 0,   0x30, 0,   2,   0,   0, 0,   7,   0}},
        ByteCase{"#define, comments, expressions, memory options",
                 "#include <windows.h>\n#define ID 42\n// note\n"
                 "ID RCDATA PRELOAD BEGIN (1|4)+2, ~0, /* x */ WS_TABSTOP END\n",
                 {0xFF, 10, 0, 0xFF, 42, 0, 0x70, 0, 8, 0, 0, 0, 7, 0, 0xFF, 0xFF, 0, 0, 1, 0}},
        ByteCase{"an escaped quote and a doubled quote",
                 "3 RCDATA BEGIN \"a\\\"b\"\"c\" END\n",
                 {0xFF, 10, 0, 0xFF, 3, 0, 0x30, 0, 5, 0, 0, 0, 'a', '"', 'b', '"', 'c'}},
        ByteCase{
            "a dialog with a predefined and a named class",
            "2 DIALOG 1, 2, 30, 40\nSTYLE WS_POPUP\nCAPTION \"T\"\nBEGIN\n"
            "  CONTROL \"x\", 5, \"button\", BS_DEFPUSHBUTTON, 3, 4, 5, 6\n"
            "  CONTROL \"\", -1, \"MyCtl\", 0, 7, 8, 9, 10\nEND\n",
            {0xFF, 5, 0, 0xFF, 2, 0, 0x30, 0x10, 57, 0, 0, 0,
             // style, count, x, y, cx, cy, menu, class, caption
             0, 0, 0, 0x80, 2, 1, 0, 2, 0, 30, 0, 40, 0, 0, 0, 'T', 0,
             // control 1
             3, 0, 4, 0, 5, 0, 6, 0, 5, 0, 1, 0, 0, 0x50, 0x80, 'x', 0, 0,
             // control 2
             7, 0, 8, 0, 9, 0, 10, 0, 0xFF, 0xFF, 0, 0, 0, 0x50, 'M', 'y', 'C', 't', 'l', 0, 0, 0}},
        ByteCase{"a dialog font",
                 "7 DIALOG 0, 0, 1, 1\nSTYLE WS_POPUP\nFONT 8, \"Helv\"\nBEGIN\nEND\n",
                 {0xFF, 5, 0, 0xFF, 7, 0, 0x30, 0x10, 23, 0, 0, 0, 0x40, 0,   0,   0x80, 0, 0,
                  0,    0, 0, 1,    0, 1, 0,    0,    0,  0, 8, 0, 'H',  'e', 'l', 'v',  0}},
        ByteCase{
            "a version resource: blocks, padding, sizes",
            "1 VERSIONINFO\nFILEVERSION 1,2,3,4\nFILEOS VOS_DOS_WINDOWS16\nBEGIN\n"
            "  BLOCK \"A\"\n  BEGIN\n    VALUE \"K\", \"vv\"\n    VALUE \"N\", 1, 2L\n"
            "  END\nEND\n",
            [] {
                Bytes b = {0xFF, 16, 0, 0xFF, 1, 0, 0x30, 0};
                // The data is built apart from the header, since its final size is needed in two
                // places: the root block's first word and the resource length.
                Bytes d;
                // Appends a 16-bit value low byte first; `l` below uses it twice, low word first.
                auto w = [&](uint16_t v) {
                    d.push_back(static_cast<uint8_t>(v));
                    d.push_back(static_cast<uint8_t>(v >> 8));
                };
                auto l = [&](uint32_t v) {
                    w(static_cast<uint16_t>(v));
                    w(static_cast<uint16_t>(v >> 16));
                };
                // root: 4 + "VS_VERSION_INFO\0" (16) + fixed (52) + child
                w(0);
                // Size of the fixed part: the 13 longs from the signature to the last zero before
                // block "A".
                w(52);
                for (char c : std::string("VS_VERSION_INFO")) d.push_back(static_cast<uint8_t>(c));
                d.push_back(0);
                l(0xFEEF04BD);
                l(0x00010000);
                // FILEVERSION 1,2,3,4 packs two numbers into each long with the first in the high
                // word: 1,2 here and 3,4 in the next. The script gives no product version, so the
                // two longs after these are 0.
                l(0x00010002);
                l(0x00030004);
                l(0);
                l(0);
                l(0);
                l(0);
                // The FILEOS value from the script.
                l(0x00010001);
                l(0);
                l(0);
                l(0);
                l(0);
                // block "A": 4 + "A\0" + 2 pad = 8, children from offset 80
                w(8 + 12 + 14);
                // A block has no value of its own, only children.
                w(0);
                d.insert(d.end(), {'A', 0, 0, 0});
                // value "K" = "vv\0": 4 + "K\0" pad -> 8, value 3 -> 11
                w(11);
                w(3);
                d.insert(d.end(), {'K', 0, 0, 0, 'v', 'v', 0, 0});  // + pad before next
                // value "N" = 1 (word), 2 (long): 8 + 6 = 14
                w(14);
                // Value size in bytes: a word and a long make 2 + 4 = 6.
                w(6);
                d.insert(d.end(), {'N', 0, 0, 0});
                w(1);
                l(2);
                // Fills in the root's size: 4 + 16 + 52 = 72 up to the block, plus 34 for the
                // block, gives 106.
                d[0] = static_cast<uint8_t>(d.size());
                d[1] = static_cast<uint8_t>(d.size() >> 8);
                const uint32_t n = static_cast<uint32_t>(d.size());
                // The resource length equals the root's size, as the data holds nothing besides
                // the root.
                b.insert(b.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 0, 0});
                b.insert(b.end(), d.begin(), d.end());
                return b;
            }()}));

// A script that must be refused, and a piece of text that must occur somewhere in the compiler's
// error output.
struct ErrorCase {
    const char* script;
    const char* message;
};
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.message;
}

class Rc16Errors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Rc16Errors, RefusesWithTheLine) {
    const Output out = Compile(GetParam().script);
    // The exact code 1 tells a refusal from a crash or from a compiler that the shell could not
    // start.
    EXPECT_EQ(out.status, 1);
    EXPECT_NE(out.errors.find(GetParam().message), std::string::npos) << out.errors;
    EXPECT_TRUE(out.res.empty()) << "no output for a bad script";
}

INSTANTIATE_TEST_SUITE_P(
    UiScripts, Rc16Errors,
    ::testing::Values(ErrorCase{"\n1 RCDATA BEGIN NOSUCH END\n", ":2: error: unknown name NOSUCH"},
                      ErrorCase{"1 RCDATA BEGIN \"abc END\n", ":1: error: unterminated string"},
                      ErrorCase{"1 RCDATA BEGIN 1\n", "missing END"},
                      ErrorCase{"1 RCDATA BEGIN 70000 END\n", "word out of range"},
                      ErrorCase{"1 DIALOG 0, 0, 1, 1\nBEGIN\n  LTEXT \"a\", 1, 0, 0, 1, 1\nEND\n",
                                ":3: error: expected CONTROL"},
                      ErrorCase{"1 MENU BEGIN END\n", "not supported"},
                      ErrorCase{"#if 1\n", "unsupported directive"}));

}  // namespace
