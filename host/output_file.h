// output_file.h - a file that appears at its destination only when complete.
//
// The bytes go to a temporary file in the destination's folder (so that the
// final rename stays within one file system); Commit renames it over the
// destination, anything else removes it. Creating the temporary file first
// also tells, before any work is done, whether the destination is writable.
#ifndef QVHOST_OUTPUT_FILE_H
#define QVHOST_OUTPUT_FILE_H

#include <string>

namespace host {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // discards an uncommitted file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file beside `destination`. False with `error`
    // set when the folder is missing or not writable.
    bool Create(const std::string& destination, std::string* error);
    // The final name may be settled after Create, in the same folder.
    void SetDestination(const std::string& destination) { destination_ = destination; }

    int fd() const { return fd_; }
    const std::string& temporaryPath() const { return temporary_; }
    const std::string& destination() const { return destination_; }

    // Flushes, closes and renames onto the destination (permissions as a new
    // file's under the umask). False with `error` set on failure, and the
    // temporary file is removed.
    bool Commit(std::string* error);
    // Removes the temporary file.
    void Discard();

private:
    int fd_ = -1;
    std::string temporary_;
    std::string destination_;
};

// Writes `text` to `path` through a temporary file and a rename.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error);

}  // namespace host

#endif
