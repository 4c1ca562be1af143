// Outputs that never destroy what their path names.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <poll.h>
#endif

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "interrupts.h"
#include "paths.h"

namespace host {

// Windows makes, renames and removes the files its own way
// (win32/output_file_win32.cpp).
#ifndef _WIN32
namespace {

// ---- what a path names -------------------------------------------------------

// How an output is written.
enum class Way {
    Beside,          // a temporary file beside the target, renamed over it
    InPlace,         // a device, FIFO or the like, opened and written
    StandardOutput,  // "-"
};

struct Plan {
    Way way = Way::Beside;
    std::string target;  // Beside: the file renamed into place; InPlace: what is opened
    bool exists = false;
    struct stat st {};  // of the existing target
};

std::string Reason() {
    return std::strerror(errno);
}

// A symlink's target as a path (relative targets are relative to the
// link's folder).
bool ReadLink(const std::string& link, std::string* target) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = readlink(link.c_str(), buffer.data(), buffer.size() - 1);
    if (n < 0)
        return false;
    const std::string text(buffer.data(), static_cast<size_t>(n));
    *target = !text.empty() && text[0] == '/' ? text : JoinPath(DirectoryOf(link), text);
    return true;
}

bool UnderProc(const std::string& path) {
    return path.rfind("/proc/", 0) == 0;
}

// Follows the symlinks from `path` to the file they end at, which may not
// exist. Links into /proc (/dev/stdout, /dev/fd/N) name open files rather
// than paths: what they end at is written in place.
std::string Follow(const std::string& path, Plan* plan) {
    std::string p = path;
    for (int hop = 0; hop < 40; ++hop) {
        if (lstat(p.c_str(), &plan->st) != 0) {
            if (errno != ENOENT && errno != ENOTDIR)
                return "cannot write " + path + ": " + Reason();
            plan->target = p;  // the folder check tells what is wrong
            return "";
        }
        if (!S_ISLNK(plan->st.st_mode) || UnderProc(p)) {
            if (S_ISLNK(plan->st.st_mode) && stat(p.c_str(), &plan->st) != 0)
                return "cannot write " + path + ": " + Reason();
            plan->exists = true;
            plan->target = p;
            if (!S_ISREG(plan->st.st_mode) || UnderProc(p))
                plan->way = Way::InPlace;
            return "";
        }
        std::string next;
        if (!ReadLink(p, &next))
            return "cannot write " + path + ": " + Reason();
        p = next;
    }
    return "cannot write " + path + ": too many levels of symbolic links";
}

// A folder that a temporary file can be made in and renamed from.
std::string FolderRefusal(const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0)
        return "cannot write to " + folder + ": " + Reason();
    if (!S_ISDIR(st.st_mode))
        return "cannot write to " + folder + ": not a folder";
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write to " + folder + ": " + Reason();
    return "";
}

// A file that others' rules keep: read-only, or another user's in a
// sticky folder (where the rename would fail after all the work).
std::string ReplaceRefusal(const std::string& named, const Plan& plan) {
    if ((plan.st.st_mode & 0222) == 0 || access(plan.target.c_str(), W_OK) != 0)
        return named + " is read-only: it is not replaced (make it writable or remove it)";
    const std::string folder = DirectoryOf(plan.target);
    struct stat dir {};
    const uid_t me = geteuid();
    if (stat(folder.c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) != 0 && me != 0 &&
        plan.st.st_uid != me && dir.st_uid != me)
        return "cannot replace " + named + ": it belongs to another user in the sticky folder " +
               folder;
    return "";
}

bool SameAsInput(const OutputRules& rules, const struct stat& st) {
    return rules.input && *rules.input == FileIdentity{static_cast<uint64_t>(st.st_dev),
                                                       static_cast<uint64_t>(st.st_ino)};
}

std::string InputRefusal(const std::string& named, const OutputRules& rules) {
    return "the output " + named + " is the input file " + rules.inputName +
           " itself: it would be destroyed; choose another output name";
}

std::string CheckStandardOutput(const OutputRules& rules) {
    if (rules.regularOnly)
        return "standard output is not a regular file";
    if (isatty(1))
        return "standard output is a terminal: send it to a file or a pipe, or give -o FILE";
    struct stat st {};
    if (fstat(1, &st) == 0 && SameAsInput(rules, st))
        return InputRefusal("standard output", rules);
    return "";
}

std::string CheckInPlace(const std::string& named, const OutputRules& rules, const Plan& plan) {
    if (rules.regularOnly)
        return named + " is not a regular file";
    if (S_ISDIR(plan.st.st_mode))
        return "cannot write " + named + ": it is a folder";
    if (S_ISSOCK(plan.st.st_mode))
        return "cannot write " + named + ": it is a socket";
    if (SameAsInput(rules, plan.st))
        return InputRefusal(named, rules);
    return "";
}

std::string CheckBeside(const std::string& named, const OutputRules& rules, const Plan& plan,
                        bool* skipped) {
    if (plan.exists) {
        if (SameAsInput(rules, plan.st))
            return InputRefusal(named, rules);
        if (rules.noClobber) {
            *skipped = true;
            return named + " exists: skipped (--no-clobber)";
        }
        const std::string refusal = ReplaceRefusal(named, plan);
        if (!refusal.empty())
            return refusal;
    }
    return FolderRefusal(DirectoryOf(plan.target));
}

std::string MakePlan(const std::string& path, const OutputRules& rules, Plan* plan, bool* skipped) {
    *skipped = false;
    if (path == "-") {
        plan->way = Way::StandardOutput;
        return CheckStandardOutput(rules);
    }
    const std::string error = Follow(path, plan);
    if (!error.empty())
        return error;
    if (plan->way == Way::InPlace)
        return CheckInPlace(path, rules, *plan);
    return CheckBeside(path, rules, *plan, skipped);
}

// ---- the files ---------------------------------------------------------------

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// ".NAME.qvhost-XXXXXX" in `folder`, NAME cut short where the whole would
// not fit the folder's longest name.
std::string TemporaryPattern(const std::string& folder, const std::string& name) {
    const std::string tail = ".qvhost-XXXXXX";
    long longest = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest <= 0)
        longest = 255;
    const size_t room = static_cast<size_t>(longest) - tail.size() - 1;
    return JoinPath(folder, "." + name.substr(0, room) + tail);
}

// Makes a temporary file from a pattern; -1 with errno set on failure.
int MakeTemporary(const std::string& pattern, std::string* path) {
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd >= 0)
        *path = buffer.data();
    return fd;
}

// $TMPDIR when it names a folder, else /tmp.
std::string TemporaryFolder() {
    const char* dir = std::getenv("TMPDIR");
    struct stat st {};
    if (dir != nullptr && dir[0] == '/' && stat(dir, &st) == 0 && S_ISDIR(st.st_mode))
        return dir;
    return "/tmp";
}

// Gives the new file the old one's owner (where allowed) and permission
// bits, or a new file's bits under the umask.
bool TakePermissions(int fd, const struct stat* old) {
    if (old == nullptr)
        return fchmod(fd, 0666 & ~CurrentUmask()) == 0;
    if ((old->st_uid != geteuid() || old->st_gid != getegid()) &&
        fchown(fd, old->st_uid, old->st_gid) != 0) {
        // Not allowed to give it away: the group alone may still be ours.
        [[maybe_unused]] const int ignored = fchown(fd, static_cast<uid_t>(-1), old->st_gid);
    }
    return fchmod(fd, old->st_mode & 07777) == 0;
}

// Writes all of `data` to a pipe or device, waiting where it is
// non-blocking.
bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd wait{fd, POLLOUT, 0};
            poll(&wait, 1, -1);
            continue;
        }
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Syncs a folder, so that a rename in it lasts.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// The file a rename replaces, held open over it (-1: none), so that the
// rename only unlinks it: the freeing of its blocks (with online discard a
// wait for the disk) comes with the last close.
int HoldReplaced(const std::string& path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
}

}  // namespace

std::string OutputFile::Check(const std::string& path, const OutputRules& rules, bool* skipped) {
    Plan plan;
    bool skip = false;
    const std::string error = MakePlan(path, rules, &plan, &skip);
    if (skipped != nullptr)
        *skipped = skip;
    return error;
}

std::string OutputFile::CheckFolder(const std::string& folder) {
    return FolderRefusal(folder);
}

OutputState OutputFile::Open(const std::string& path, const OutputRules& rules,
                             std::string* error) {
    Discard();
    AwaitRelease();
    named_ = path;
    Plan plan;
    bool skipped = false;
    *error = MakePlan(path, rules, &plan, &skipped);
    if (skipped)
        return OutputState::Skipped;
    if (!error->empty())
        return OutputState::Failed;
    bool ok = false;
    if (plan.way == Way::Beside)
        ok = OpenBeside(plan.target, plan.exists ? &plan.st : nullptr, error);
    else
        ok = OpenInPlace(plan.target, plan.way == Way::StandardOutput, error);
    if (!ok) {
        Discard();
        return OutputState::Failed;
    }
    return OutputState::Ready;
}

bool OutputFile::OpenBeside(const std::string& target, const struct stat* old, std::string* error) {
    const std::string folder = DirectoryOf(target);
    {
        const SignalsHeld held;
        fd_ = MakeTemporary(TemporaryPattern(folder, BaseName(target)), &temporary_);
        if (fd_ >= 0)
            AddPendingTemporary(temporary_);
    }
    if (fd_ < 0) {
        *error = "cannot write to " + folder + ": " + Reason();
        return false;
    }
    target_ = target;
    if (!TakePermissions(fd_, old)) {
        *error = "cannot write " + named_ + ": " + Reason();
        return false;
    }
    return true;
}

bool OutputFile::OpenInPlace(const std::string& target, bool standardOutput, std::string* error) {
    if (standardOutput) {
        sink_ = 1;
    } else {
        // A FIFO waits here for its reader.
        sink_ = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (sink_ < 0) {
            *error = "cannot write " + named_ + ": " + Reason();
            return false;
        }
        closeSink_ = true;
    }
    std::string path;
    fd_ = MakeTemporary(JoinPath(TemporaryFolder(), ".qvhost-XXXXXX"), &path);
    if (fd_ < 0) {
        *error = "cannot make a temporary file in " + TemporaryFolder() + ": " + Reason();
        return false;
    }
    unlink(path.c_str());  // nothing to leave behind, whatever happens
    return true;
}

bool OutputFile::CopyOut(std::string* error) {
    if (lseek(fd_, 0, SEEK_SET) != 0) {
        *error = "cannot read back the image for " + named_ + ": " + Reason();
        return false;
    }
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = read(fd_, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = "cannot read back the image for " + named_ + ": " + Reason();
            return false;
        }
        if (n == 0)
            return TrimSink(error);
        if (!WriteAll(sink_, buffer.data(), static_cast<size_t>(n))) {
            *error = "cannot write " + (sink_ == 1 ? std::string("standard output") : named_) +
                     ": " + Reason();
            return false;
        }
    }
}

// A regular file reached in place (through /proc) ends where the image
// ends; standard output is left as the shell opened it.
bool OutputFile::TrimSink(std::string* error) {
    struct stat st {};
    if (!closeSink_ || fstat(sink_, &st) != 0 || !S_ISREG(st.st_mode))
        return true;
    const off_t end = lseek(sink_, 0, SEEK_CUR);
    if (end < 0 || ftruncate(sink_, end) != 0) {
        *error = "cannot write " + named_ + ": " + Reason();
        return false;
    }
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (fd_ < 0) {
        *error = "nothing to save";
        return false;
    }
    bool ok = true;
    if (sink_ >= 0) {
        ok = CopyOut(error);
    } else if (fsync(fd_) != 0 || close(fd_) != 0) {
        fd_ = -1;
        *error = "cannot write " + named_ + ": " + Reason();
        ok = false;
    } else {
        fd_ = -1;
        const int replaced = HoldReplaced(target_);
        const SignalsHeld held;
        if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
            *error = "cannot save " + named_ + ": " + Reason();
            ok = false;
        } else {
            RemovePendingTemporary(temporary_);
            temporary_.clear();
        }
        Release(replaced);
        if (ok)
            SyncFolder(DirectoryOf(target_));
    }
    Discard();
    return ok;
}

// Closes the replaced file on a thread of its own, which the next Open or
// the destructor waits for: the process goes on meanwhile.
void OutputFile::Release(int replaced) {
    if (replaced < 0)
        return;
    AwaitRelease();
    try {
        release_ = std::thread([replaced] { close(replaced); });
    } catch (const std::system_error&) {
        close(replaced);
    }
}

void OutputFile::StartWriteback() const {
#ifdef __linux__
    if (fd_ >= 0 && sink_ < 0)
        sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void OutputFile::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (closeSink_)
        close(sink_);
    sink_ = -1;
    closeSink_ = false;
}

void OutputFile::Discard() {
    Close();
    if (!temporary_.empty()) {
        unlink(temporary_.c_str());
        RemovePendingTemporary(temporary_);
    }
    temporary_.clear();
    target_.clear();
}

std::optional<FileIdentity> IdentityOf(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}
#endif

OutputFile::~OutputFile() {
    Discard();
    AwaitRelease();
}

void OutputFile::AwaitRelease() {
    if (release_.joinable())
        release_.join();
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
    OutputFile file;
    OutputRules rules;
    rules.regularOnly = true;
    if (file.Open(path, rules, error) != OutputState::Ready)
        return false;
    for (size_t done = 0; done < text.size();) {
        const auto n =
            write(file.fd(), text.data() + done, static_cast<unsigned>(text.size() - done));
        if (n <= 0) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return file.Commit(error);
}

}  // namespace host
