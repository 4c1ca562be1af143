// Outputs on Windows: a file is written to a temporary file beside it (which
// may be deleted while open, so an interrupt removes it) and MoveFileEx
// replaces the destination; "-" gets the image copied from a temporary file
// that Windows deletes on close. The same refusals as on Linux where Windows
// has the thing (the input itself, read-only files, folders).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "../interrupts.h"
#include "../output_file.h"
#include "../paths.h"
#include "system_message.h"

namespace host {
namespace {

// Writes an output in two phases, so that a failure before the final move leaves an existing
// destination as it was. Open runs the checks and creates a temporary file, the caller fills it
// through its descriptor, and Commit moves it over the destination or, for "-", copies it to
// standard output. What is open is held in fd_, sink_, temporary_ and target_; sink_ tells the two
// kinds of output apart. Discard returns them to the empty state, at the start of Open and at the
// end of Commit. A new file's name is also kept in the list of pending temporaries until it is
// moved or deleted.
constexpr int kNameAttempts = 100;

// "cannot write to FOLDER: ..." when `folder` is not a folder one can use.
std::string FolderProblem(const std::string& folder) {
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    // This test comes first because INVALID_FILE_ATTRIBUTES has all bits set, the directory bit
    // too: a missing folder would pass the next test.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return "cannot write to " + folder + ": " + SystemMessage(GetLastError());
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return "cannot write to " + folder + ": not a folder";
    return "";
}

std::string InputRefusal(const std::string& named, const OutputRules& rules) {
    return "the output " + named + " is the input file " + rules.inputName +
           " itself: it would be destroyed; choose another output name";
}

std::string CheckStandardOutput(const OutputRules& rules) {
    if (rules.regularOnly)
        return "standard output is not a regular file";
    if (_isatty(1))
        return "standard output is a terminal: send it to a file or a pipe, or give -o FILE";
    return "";
}

// An empty result means the output may be written. The order decides which message wins: the input
// file is refused even with --no-clobber, while a read-only file is skipped under --no-clobber and
// not refused.
std::string CheckFile(const std::string& path, const OutputRules& rules, bool* skipped) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return "cannot write " + path + ": it is a folder";
        // Compares identities, not names, so another spelling or a hard link of the input is
        // caught too. A path that cannot be opened has no identity and does not match.
        if (rules.input && IdentityOf(path) == rules.input)
            return InputRefusal(path, rules);
        if (rules.noClobber) {
            *skipped = true;
            return path + " exists: skipped (--no-clobber)";
        }
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return path + " is read-only: it is not replaced (make it writable or remove it)";
    }
    // Needed for an existing destination too, since Open creates the temporary file in this
    // folder. Whether files can be created there only shows when Open tries.
    return FolderProblem(DirectoryOf(path));
}

// A file Windows deletes when it is closed, for an image copied out later.
int SelfDeletingFile(std::string* error) {
    char folder[MAX_PATH + 1];
    char name[MAX_PATH + 1];
    // With 0 as its number GetTempFileNameA picks an unused name and creates the file, so the
    // _open below opens an existing file and needs no _O_CREAT.
    if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "qvh", 0, name) == 0) {
        *error = "cannot make a temporary file: " + SystemMessage(GetLastError());
        return -1;
    }
    const int fd = _open(name, _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_TRUNC);
    if (fd < 0)
        *error = std::string("cannot make a temporary file: ") + name;
    return fd;
}

}  // namespace

std::string OutputFile::Check(const std::string& path, const OutputRules& rules, bool* skipped) {
    bool skip = false;
    const std::string error =
        path == "-" ? CheckStandardOutput(rules) : CheckFile(path, rules, &skip);
    // `skipped` may be null; the returned text still tells that the file exists.
    if (skipped != nullptr)
        *skipped = skip;
    return error;
}

std::string OutputFile::CheckFolder(const std::string& folder) {
    return FolderProblem(folder);
}

OutputState OutputFile::Open(const std::string& path, const OutputRules& rules,
                             std::string* error) {
    // Drops what an earlier Open left, so one object can serve several outputs in turn.
    Discard();
    named_ = path;
    bool skipped = false;
    *error = Check(path, rules, &skipped);
    // Tested before the error text, because a skipped file comes with a message as well and would
    // otherwise count as failed.
    if (skipped)
        return OutputState::Skipped;
    if (!error->empty())
        return OutputState::Failed;
    if (path == "-") {
        fd_ = SelfDeletingFile(error);
        // A sink_ of 0 or more makes Commit copy instead of move. temporary_ stays empty here, so
        // Discard has no file to delete by name.
        sink_ = 1;
        return fd_ >= 0 ? OutputState::Ready : OutputState::Failed;
    }
    const std::string folder = DirectoryOf(path);
    // The process number keeps two running processes apart: for scan.tif in process 4120 the first
    // name is .scan.tif.qvhost-4120-0. The file lies in the destination's folder because
    // MoveFileExA, without MOVEFILE_COPY_ALLOWED, cannot move to another volume.
    const std::string stem =
        "." + BaseName(path) + ".qvhost-" + std::to_string(GetCurrentProcessId()) + "-";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = JoinPath(folder, stem + std::to_string(attempt));
        // CREATE_NEW fails on an existing name, so a file left by someone else is never opened or
        // truncated.
        const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a taken name is worth another attempt; another error, such as a denied folder,
        // would come back for each name.
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_EXISTS)
            continue;
        if (file == INVALID_HANDLE_VALUE)
            break;
        // The descriptor takes over the handle: _close closes both, and CloseHandle must not be
        // called on it. _O_BINARY keeps the runtime from changing line ends in image data.
        fd_ = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_BINARY | _O_RDWR);
        temporary_ = name;
        target_ = path;
        AddPendingTemporary(temporary_);
        return OutputState::Ready;
    }
    *error = "cannot write to " + folder + ": " + SystemMessage(GetLastError());
    return OutputState::Failed;
}

bool OutputFile::CopyOut(std::string* error) {
    // Standard output starts in text mode, where each byte 0x0A would go out as 0x0D 0x0A and
    // spoil the image.
    _setmode(sink_, _O_BINARY);
    // The writer left the position behind the last byte written; without going back the first read
    // would find the end of the file.
    if (_lseek(fd_, 0, SEEK_SET) != 0) {
        *error = "cannot read back the image for standard output";
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const int n = _read(fd_, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n < 0) {
            *error = "cannot read back the image for standard output";
            return false;
        }
        if (n == 0)
            return true;
        // A write may take less than it was given: if 4096 of 65536 bytes go out, the next write
        // starts at 4096 with 61440 left.
        for (int done = 0; done < n;) {
            const int w = _write(sink_, buffer.data() + done, static_cast<unsigned>(n - done));
            if (w <= 0) {
                *error = "cannot write standard output";
                return false;
            }
            done += w;
        }
    }
}

// Ends the output whether it succeeds or not: a second call without a new Open reports "nothing to
// save".
bool OutputFile::Commit(std::string* error) {
    if (fd_ < 0) {
        *error = "nothing to save";
        return false;
    }
    bool ok = true;
    if (sink_ >= 0) {
        ok = CopyOut(error);
    } else {
        // The data is flushed to disk before the move, so the final name does not come to stand
        // for content still in the cache.
        ok = _commit(fd_) == 0 && _close(fd_) == 0;
        // Cleared so that Discard below does not close the same number a second time.
        fd_ = -1;
        if (!ok)
            *error = "cannot write " + named_;
        if (ok && !MoveFileExA(temporary_.c_str(), target_.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            ok = false;
            *error = "cannot save " + named_ + ": " + SystemMessage(GetLastError());
        }
        if (ok) {
            // After the move the temporary name is gone, so it leaves the pending list and Discard
            // gets nothing to delete. After a failed move the name stays set and Discard removes
            // the file.
            RemovePendingTemporary(temporary_);
            temporary_.clear();
        }
    }
    Discard();
    return ok;
}

// Windows writes back on its own schedule; Commit flushes.
void OutputFile::StartWriteback() const {}

// May be called with nothing open; each part is released only if it is held.
void OutputFile::Discard() {
    if (fd_ >= 0)
        _close(fd_);
    fd_ = -1;
    sink_ = -1;
    if (!temporary_.empty()) {
        // Deleted first and taken off the pending list after, so the name is still listed if an
        // interrupt comes between the two.
        DeleteFileA(temporary_.c_str());
        RemovePendingTemporary(temporary_);
    }
    temporary_.clear();
    target_.clear();
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    // Access 0 asks for the file's facts only, so a file that cannot be read or is in use
    // elsewhere can still be identified. FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileA open
    // a folder.
    const HANDLE file =
        CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known)
        return std::nullopt;
    // The volume's serial number is needed because file indexes are unique only within a volume.
    // The high half is widened before the shift, which would overflow in 32 bits: high 1 and low 5
    // give 0x100000005.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace host
