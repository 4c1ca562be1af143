// Large blocks on huge-page boundaries.
#include "large_memory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <cstdint>
#include <cstdlib>

namespace host {
namespace {

size_t RoundUp(size_t bytes, size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

#ifdef _WIN32
// Pages of their own, committed as they are first touched.
void* MapAligned(size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void Unmap(void* block, size_t) {
    VirtualFree(block, 0, MEM_RELEASE);
}
#else
// An anonymous mapping of `bytes` (a multiple of kHugePageBytes) that starts
// on a kHugePageBytes boundary: one unit more is mapped and the ends cut off.
void* MapAligned(size_t bytes) {
    const size_t span = bytes + kHugePageBytes;
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = RoundUp(begin, kHugePageBytes);
    if (aligned > begin)
        munmap(mapped, aligned - begin);
    const size_t after = begin + span - (aligned + bytes);
    if (after > 0)
        munmap(reinterpret_cast<void*>(aligned + bytes), after);
    // No MADV_HUGEPAGE: under a hypervisor that takes back freed memory
    // (free page reporting) a fresh huge page costs several times the 512
    // small faults it saves; with transparent huge pages "always" the
    // kernel still backs the aligned block with huge pages.
    return reinterpret_cast<void*>(aligned);
}

void Unmap(void* block, size_t bytes) {
    munmap(block, bytes);
}
#endif

}  // namespace

void* AllocateLarge(size_t bytes) {
    if (bytes < kHugePageBytes)
        return std::malloc(bytes > 0 ? bytes : 1);
    if (bytes > SIZE_MAX - 2 * kHugePageBytes)
        return nullptr;
    return MapAligned(RoundUp(bytes, kHugePageBytes));
}

void FreeLarge(void* block, size_t bytes) {
    if (block == nullptr)
        return;
    if (bytes < kHugePageBytes)
        std::free(block);
    else
        Unmap(block, RoundUp(bytes, kHugePageBytes));
}

void KeepFreedMemory() {
#ifdef __GLIBC__
    // Blocks up to 32 MiB (the most glibc takes) from the heap rather than
    // mappings of their own, and the heap's top returned only beyond 256 MiB.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
}

void ReturnFreedMemory() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

bool LargeBuffer::Reserve(size_t bytes) {
    if (data_ != nullptr && capacity_ >= bytes)
        return true;
    Release();
    data_ = static_cast<uint8_t*>(AllocateLarge(bytes));
    if (data_ == nullptr)
        return false;
    capacity_ = bytes;
    return true;
}

void LargeBuffer::Release() {
    FreeLarge(data_, capacity_);
    data_ = nullptr;
    capacity_ = 0;
}

}  // namespace host
