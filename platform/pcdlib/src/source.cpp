/*
 * Fetches byte ranges from a file with pread or from a memory block with memcpy, and creates and
 * frees the source objects. Source::Read checks the range against size_ before it calls DoRead, so
 * neither DoRead checks it again.
 */
#include "source.h"

#ifndef _WIN32  // source_win32.cpp reads files on Windows
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>

#include "memory.h"

namespace pcd {

#ifndef _WIN32
FileSource::FileSource(int fd, int64_t size) : fd_(fd) {
    size_ = size;
}

FileSource::~FileSource() {
    if (fd_ >= 0)
        ::close(fd_);
}

FileSource* FileSource::Open(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    FileSource* s = New<FileSource>(fd, static_cast<int64_t>(st.st_size));
    // With no object made, no destructor will close the descriptor.
    if (s == nullptr)
        ::close(fd);
    return s;
}

bool FileSource::DoRead(int64_t offset, void* dst, size_t bytes) const {
    auto* out = static_cast<uint8_t*>(dst);
    while (bytes > 0) {
        ssize_t n = ::pread(fd_, out, bytes, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        // 0 means the file now ends before the size taken at opening. Fewer bytes than asked is no
        // failure: the loop goes on for the rest.
        if (n <= 0)
            return false;
        out += n;
        bytes -= static_cast<size_t>(n);
        offset += n;
    }
    return true;
}
#endif

bool MemorySource::DoRead(int64_t offset, void* dst, size_t bytes) const {
    std::memcpy(dst, data_ + offset, bytes);
    return true;
}

void FileSource::Destroy() {
    Delete(this);
}
void MemorySource::Destroy() {
    Delete(this);
}

MemorySource* NewMemorySource(const uint8_t* data, size_t bytes) {
    return New<MemorySource>(data, bytes);
}

}  // namespace pcd
