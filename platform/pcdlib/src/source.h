// source.h - where an image's bytes come from: a file or a memory block.
#ifndef PCDLIB_SRC_SOURCE_H
#define PCDLIB_SRC_SOURCE_H

#include <cstddef>
#include <cstdint>

namespace pcd {

class Source {
public:
    virtual ~Source() = default;
    // Frees a source made by FileSource::Open or NewMemorySource.
    virtual void Destroy() = 0;
    // Size in bytes, fixed when the source was made.
    int64_t size() const { return size_; }
    // All of its bytes where they lie in memory (a memory block), or null:
    // readers then read them there instead of copying blocks of them.
    virtual const uint8_t* Bytes() const { return nullptr; }
    // Copies `bytes` bytes from `offset`; false when any of them lies
    // outside the source or the read fails. Never reads outside.
    bool Read(int64_t offset, void* dst, size_t bytes) const {
        if (offset < 0 || offset > size_ || static_cast<int64_t>(bytes) > size_ - offset)
            return false;
        return bytes == 0 || DoRead(offset, dst, bytes);
    }

protected:
    virtual bool DoRead(int64_t offset, void* dst, size_t bytes) const = 0;
    int64_t size_ = 0;
};

// Reads an open file descriptor with pread; closes it when destroyed.
class FileSource final : public Source {
public:
    ~FileSource() override;
    void Destroy() override;
    // Opens `path` for reading; null when it cannot be opened or is not a
    // regular file. The record is counted memory.
    static FileSource* Open(const char* path);

    FileSource(int fd, int64_t size);

private:
    bool DoRead(int64_t offset, void* dst, size_t bytes) const override;
    int fd_ = -1;
};

// Reads a caller-owned block, which must outlive the source.
class MemorySource final : public Source {
public:
    MemorySource(const uint8_t* data, size_t bytes) : data_(data) {
        size_ = static_cast<int64_t>(bytes);
    }
    void Destroy() override;
    const uint8_t* Bytes() const override { return data_; }

private:
    bool DoRead(int64_t offset, void* dst, size_t bytes) const override;
    const uint8_t* data_;
};

// A counted MemorySource over `data`; null when out of memory.
MemorySource* NewMemorySource(const uint8_t* data, size_t bytes);

}  // namespace pcd

#endif
