// memory.h - the library's counted allocations.
//
// Every block the library keeps (decoded planes, stream buffers, tables,
// image records) comes from Allocate and goes back through Release, so that
// PcdGetMemoryUsed reports what the library really holds. Allocation
// failure is reported as null, never thrown.
#ifndef PCDLIB_SRC_MEMORY_H
#define PCDLIB_SRC_MEMORY_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace pcd {

void* Allocate(size_t bytes);
void Release(void* block, size_t bytes);

// Bytes currently held, the most held since the last ResetPeak, and the
// caller's limit (INT32_MAX until set).
int64_t BytesInUse();
int64_t PeakBytes();
void ResetPeak();
int32_t MemoryLimit();
void SetMemoryLimit(int32_t bytes);

// A counted array of trivially constructible elements. Empty until Reset
// succeeds; moving transfers ownership.
template <typename T>
class Buffer {
public:
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer(Buffer&& other) noexcept { Swap(other); }
    Buffer& operator=(Buffer&& other) noexcept {
        Buffer tmp(std::move(other));
        Swap(tmp);
        return *this;
    }
    ~Buffer() { Clear(); }

    // Allocates `count` elements (contents undefined); false when out of
    // memory, leaving the buffer empty.
    bool Reset(size_t count) {
        Clear();
        if (count == 0)
            return true;
        if (count > SIZE_MAX / sizeof(T))
            return false;
        data_ = static_cast<T*>(Allocate(count * sizeof(T)));
        if (data_ == nullptr)
            return false;
        size_ = count;
        return true;
    }
    void Clear() {
        if (data_ != nullptr)
            Release(data_, size_ * sizeof(T));
        data_ = nullptr;
        size_ = 0;
    }
    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    size_t bytes() const { return size_ * sizeof(T); }
    bool empty() const { return size_ == 0; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }

private:
    void Swap(Buffer& other) {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
    }
    T* data_ = nullptr;
    size_t size_ = 0;
};

// Constructs a counted object; null when out of memory.
template <typename T, typename... Args>
T* New(Args&&... args) {
    void* p = Allocate(sizeof(T));
    return p == nullptr ? nullptr : new (p) T(std::forward<Args>(args)...);
}
template <typename T>
void Delete(T* p) {
    if (p != nullptr) {
        p->~T();
        Release(p, sizeof(T));
    }
}

}  // namespace pcd

#endif
