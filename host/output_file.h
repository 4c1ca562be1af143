// output_file.h - writing an output without destroying what its path names.
//
// - A regular file, or a new one, is written to a temporary file in its
//   folder (so that the rename stays within one file system), synced, given
//   the old file's permission bits (and owner, where allowed) and renamed
//   over it only when complete. The old file is closed for the last time
//   (its blocks freed) on a thread that the next Open or the destructor
//   waits for.
// - A symlink is followed (through every link) and its target written the
//   same way; the link stays.
// - Anything else a path names (a device, a FIFO, standard output for "-")
//   is never replaced: it is opened before the read and written in place.
//   The image goes to an unlinked temporary file first (TIFF needs to seek)
//   and is copied out when complete, so that a failure sends nothing.
// - Refused before any work: a folder, a socket, the input itself (same
//   device and inode), a read-only file, a file in a sticky folder that
//   belongs to another user, a folder that takes no files, standard output
//   on a terminal.
// The temporary file is registered with interrupts.h, so that no signal
// leaves it behind.
#ifndef QVHOST_OUTPUT_FILE_H
#define QVHOST_OUTPUT_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace host {

// A file by device and inode (on Windows: volume serial number and file
// index).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct OutputRules {
    bool noClobber = false;             // -n: an existing regular file is skipped
    bool regularOnly = false;           // refuse anything but a regular file
    std::optional<FileIdentity> input;  // the file being read: never the output
    std::string inputName;              // for the message
};

enum class OutputState { Ready, Skipped, Failed };

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // discards an uncommitted file
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Every check Open makes, making nothing: "" when `path` can be
    // written, else the message (with `skipped` set for -n on an existing
    // file).
    static std::string Check(const std::string& path, const OutputRules& rules,
                             bool* skipped = nullptr);
    // "" when files can be made in `folder`, else the message.
    static std::string CheckFolder(const std::string& folder);

    // Checks `path` and opens what the image is written to. Failed with
    // `error` set, or Skipped (-n and the file exists).
    OutputState Open(const std::string& path, const OutputRules& rules, std::string* error);

    // The file the writer writes (a regular file, open for reading and
    // writing).
    int fd() const { return fd_; }
    // The path as it was named, for messages.
    const std::string& destination() const { return named_; }
    // The destination as a status line names it ("standard output" for -).
    std::string shownName() const { return named_ == "-" ? "standard output" : named_; }
    // The temporary file beside the destination ("" when there is none).
    const std::string& temporaryPath() const { return temporary_; }

    // Completes the output: syncs and renames the temporary file, or copies
    // the image into the device, FIFO or standard output. False with
    // `error` set on failure; nothing is left behind either way.
    bool Commit(std::string* error);
    // Has the kernel start writing what the file holds so far to the disk,
    // without waiting for it, so that the disk works while the image is
    // still being made and Commit's sync finds little left. Only for a
    // file that Commit syncs (beside its destination); nothing otherwise.
    // Any thread may call it while the file is open (the writer's does).
    void StartWriteback() const;
    // Removes the temporary file; a device or FIFO gets nothing.
    void Discard();

private:
    bool OpenBeside(const std::string& target, const struct stat* old, std::string* error);
    bool OpenInPlace(const std::string& target, bool standardOutput, std::string* error);
    bool CopyOut(std::string* error);
    bool TrimSink(std::string* error);
    void Close();
    void Release(int replaced);
    void AwaitRelease();

    int fd_ = -1;
    int sink_ = -1;           // the device, FIFO or standard output written in place
    bool closeSink_ = false;  // the sink is ours to close (not standard output)
    std::string named_;
    std::string target_;  // the regular file renamed into place
    std::string temporary_;
    std::thread release_;  // closes the file the last commit replaced
};

// Writes `text` to the regular file `path` (following symlinks) through a
// temporary file and a rename.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error);

// The identity of the file `path` names (following symlinks), if it exists.
std::optional<FileIdentity> IdentityOf(const std::string& path);

}  // namespace host

#endif
