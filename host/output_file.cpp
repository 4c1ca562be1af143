// Files that appear only when complete.
#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "paths.h"

namespace host {

// Windows makes, renames and removes the files its own way
// (win32/output_file_win32.cpp).
#ifndef _WIN32
namespace {

mode_t CurrentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace
#endif

OutputFile::~OutputFile() {
    Discard();
}

#ifndef _WIN32
bool OutputFile::Create(const std::string& destination, std::string* error) {
    Discard();
    destination_ = destination;
    const std::string folder = DirectoryOf(destination);
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) {
        *error = "cannot write to " + folder + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "cannot write to " + folder + ": not a folder";
        return false;
    }
    if (stat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = "cannot write " + destination + ": it is a folder";
        return false;
    }
    std::string pattern = JoinPath(folder, "." + BaseName(destination) + ".qvhost-XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        *error = "cannot write to " + folder + ": " + std::strerror(errno);
        return false;
    }
    fd_ = fd;
    temporary_ = buffer.data();
    return true;
}

bool OutputFile::Commit(std::string* error) {
    if (temporary_.empty()) {
        *error = "nothing to save";
        return false;
    }
    bool ok = true;
    if (fd_ >= 0) {
        if (fchmod(fd_, 0666 & ~CurrentUmask()) != 0)
            ok = false;
        if (close(fd_) != 0)
            ok = false;
        if (!ok)
            *error = "cannot write " + destination_ + ": " + std::strerror(errno);
    }
    fd_ = -1;
    if (ok && std::rename(temporary_.c_str(), destination_.c_str()) != 0) {
        ok = false;
        *error = "cannot save " + destination_ + ": " + std::strerror(errno);
    }
    if (!ok) {
        unlink(temporary_.c_str());
    }
    temporary_.clear();
    return ok;
}

void OutputFile::Discard() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    if (!temporary_.empty())
        unlink(temporary_.c_str());
    temporary_.clear();
}
#endif  // !_WIN32

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string* error) {
    OutputFile file;
    if (!file.Create(path, error))
        return false;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(file.fd(), text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return file.Commit(error);
}

}  // namespace host
