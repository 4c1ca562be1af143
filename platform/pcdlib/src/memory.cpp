#include "memory.h"

#include <cstdlib>

namespace pcd {
namespace {
int64_t g_inUse = 0;
int64_t g_peak = 0;
int32_t g_limit = INT32_MAX;
}  // namespace

void* Allocate(size_t bytes) {
    void* p = std::malloc(bytes);
    if (p != nullptr) {
        g_inUse += static_cast<int64_t>(bytes);
        if (g_inUse > g_peak)
            g_peak = g_inUse;
    }
    return p;
}

void Release(void* block, size_t bytes) {
    if (block == nullptr)
        return;
    std::free(block);
    g_inUse -= static_cast<int64_t>(bytes);
}

int64_t BytesInUse() {
    return g_inUse;
}
int64_t PeakBytes() {
    return g_peak;
}
void ResetPeak() {
    g_peak = g_inUse;
}
int32_t MemoryLimit() {
    return g_limit;
}
void SetMemoryLimit(int32_t bytes) {
    g_limit = bytes;
}

}  // namespace pcd
