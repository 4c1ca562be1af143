// LoadLibrary's error codes for names that are no loadable module.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "win16/win16.h"

namespace {

// A file with `text` in the test's temporary folder, removed after.
class TemporaryFile {
public:
    // The process id in the name keeps test processes that run at the same time from using each
    // other's files. The bytes are written as given, without a terminator, so an empty text makes
    // a file of length 0.
    TemporaryFile(const std::string& name, const std::string& text)
        : path_(::testing::TempDir() + std::to_string(::getpid()) + "_" + name) {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
    }
    ~TemporaryFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// `what` names the case in a failure message. `expected` is an error code in the place of a
// handle, as LoadLibrary reports failure through small handle values.
struct Refusal {
    const char* what;
    std::string path;
    HINSTANCE expected;
};

TEST(Win16LoadLibrary, MissingFilesAreTwoAndFilesThatAreNoModuleEleven) {
    // These must outlive the loop below: each file is deleted with its object, and a missing file
    // would give 2 instead of 11.
    const TemporaryFile text("hostname", "buildhost\n");
    const TemporaryFile empty("empty.so", "");
    const TemporaryFile elfHeaderOnly("cut.so",
                                      "\x7f"
                                      "ELF\x02\x01\x01");
    const std::string folder = ::testing::TempDir();
    // What cannot be opened as a file gives 2, a folder included; what opens but is no module
    // gives 11.
    const std::vector<Refusal> cases = {
        {"no such file", folder + "no_such_module.so", 2},
        {"no such folder", "/nonexistent/module.so", 2},
        {"a folder", folder, 2},
        {"a bare name not on the library path", "no_such_module_anywhere.so", 2},
        {"a text file", text.path(), 11},
        {"an empty file", empty.path(), 11},
        {"a file cut after the ELF identification", elfHeaderOnly.path(), 11},
        {"a shared object without a module table", WIN16_PATH, 11},
    };
    for (const Refusal& c : cases) {
        EXPECT_EQ(LoadLibrary(c.path.c_str()), c.expected) << c.what << ": " << c.path;
    }
}

}  // namespace
