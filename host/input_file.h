// input_file.h - what qvhost learns about an input file from the file
// itself and from the access library's public interface (never its
// pixels, which come only through the module).
//
// Before the read: the path must name a regular file that can be read, long
// enough to hold the IMAGE PAC signature and holding it; the access library
// tells which resolution levels the file holds. The file stays open and the
// module is handed /proc/self/fd/N, so that the file checked is the file
// read: nothing put in its place (a FIFO, say) can hang the read.
// After a failed read: every level is read back through the library, which
// tells the level where the file is truncated or damaged, and those below
// it that are intact.
#ifndef QVHOST_INPUT_FILE_H
#define QVHOST_INPUT_FILE_H

#include <cstdint>
#include <optional>
#include <string>

#include "cli.h"
#include "output_file.h"

namespace host {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Checks and opens `path`: "" when it is a Photo CD image the library
    // opens, else why not ("no such file", "not a regular file (a
    // folder)", ...).
    std::string Open(const std::string& path);

    // The name to hand the module for this file.
    const std::string& readPath() const { return readPath_; }
    FileIdentity identity() const { return identity_; }
    // Bit n set: level n (1 BASE/16 ... 5 BASE*16) is in the file.
    uint32_t levels() const { return levels_; }

    // The level to read for `asked` (1 to 5, or kLargestLevel); nullopt
    // with `error` naming the levels the file holds when it lacks it.
    std::optional<int16_t> ChooseLevel(int16_t asked, std::string* error) const;

    // After a failed read: the cause found by reading each level through
    // the library ("truncated in BASE*16; BASE/16 ... BASE*4 are intact",
    // "out of memory"), or "" when every level reads.
    std::string Diagnose() const;

private:
    std::string ReadAsRegularFile(const std::string& path);
    std::string AskTheLibrary();

    int fd_ = -1;
    std::string readPath_;
    FileIdentity identity_;
    uint32_t levels_ = 0;
};

// "BASE/16, BASE/4, BASE" for a mask of levels.
std::string LevelList(uint32_t levels);

// Where the IMAGE PAC signature stands, and how many bytes it has.
constexpr int64_t kSignatureOffset = 0x800;
constexpr size_t kSignatureBytes = 7;
// Why a file of `size` bytes whose kSignatureBytes at kSignatureOffset are
// `signature` (when it is long enough) is no Photo CD image, or "".
std::string SignatureRefusal(int64_t size, const char* signature);

}  // namespace host

#endif
