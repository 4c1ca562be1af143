// FileSource on Windows: a C runtime descriptor opened in binary mode, read
// at an offset with ReadFile (the counterpart of pread).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "memory.h"
#include "source.h"

namespace pcd {

FileSource::FileSource(int fd, int64_t size) : fd_(fd) {
    size_ = size;
}

FileSource::~FileSource() {
    if (fd_ >= 0)
        ::_close(fd_);
}

FileSource* FileSource::Open(const char* path) {
    // Binary mode keeps the runtime from translating line ends; _O_NOINHERIT keeps child processes
    // from inheriting the descriptor.
    int fd = ::_open(path, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return nullptr;
    struct _stati64 st;
    if (::_fstati64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
        ::_close(fd);
        return nullptr;
    }
    // From here the object owns the descriptor and its destructor closes it; if none was made, it
    // is closed below.
    FileSource* s = New<FileSource>(fd, static_cast<int64_t>(st.st_size));
    if (s == nullptr)
        ::_close(fd);
    return s;
}

bool FileSource::DoRead(int64_t offset, void* dst, size_t bytes) const {
    // The handle still belongs to the descriptor, so it must not be closed separately.
    const auto file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd_));
    auto* out = static_cast<uint8_t*>(dst);
    while (bytes > 0) {
        OVERLAPPED at = {};
        // The offset is passed in two halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1. Each
        // read names its own position and does not depend on the file pointer.
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD n = 0;
        if (!ReadFile(file, out, static_cast<DWORD>(bytes), &n, &at) || n == 0)
            return false;
        out += n;
        bytes -= n;
        offset += n;
    }
    return true;
}

}  // namespace pcd
