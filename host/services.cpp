// The host's services: handles with master pointers, buffers, callbacks.
#include "services.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "large_memory.h"

namespace host {
namespace {

struct HandleRecord {
    void** master;  // the master pointer; the HostHandle is its address
    int32_t size;
};

struct BufferRecord {
    void* memory;
    int32_t size;
    bool locked;
};

struct HostState {
    std::mutex mutex;
    std::map<void**, HandleRecord> handles;
    std::map<BufferHandle, BufferRecord> buffers;
    BufferHandle nextBuffer = 1;
    ServiceCounts counts;
    int failHandleIn = 0;
    int failBufferIn = 0;
    int16_t failBufferStatus = 0;
    bool failBufferLeavesHandle = false;
    std::function<bool()> abortTest;
    std::function<void(int32_t, int32_t)> progressSink;
    BufferServices table{nullptr, AllocBuffer, LockBuffer, UnlockBuffer, FreeBuffer};
};

HostState& State() {
    static HostState state;
    return state;
}

void AddBytes(HostState& s, int64_t bytes) {
    s.counts.liveBytes += bytes;
    if (s.counts.liveBytes > s.counts.peakBytes)
        s.counts.peakBytes = s.counts.liveBytes;
}

// Counts down a failure setting; true when this call is the one to fail.
bool FailsNow(int& countdown) {
    if (countdown <= 0)
        return false;
    return --countdown == 0;
}

}  // namespace

void ResetServices() {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [master, record] : s.handles) {
        std::free(*master);
        delete master;
    }
    for (auto& [handle, record] : s.buffers) FreeLarge(record.memory, record.size);
    s.handles.clear();
    s.buffers.clear();
    s.nextBuffer = 1;
    s.counts = ServiceCounts{};
    s.failHandleIn = 0;
    s.failBufferIn = 0;
    s.abortTest = nullptr;
    s.progressSink = nullptr;
}

ServiceCounts Counts() {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.counts;
}

void FailHandleAllocation(int nth) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failHandleIn = nth;
}

void FailBufferAllocation(int nth, int16_t status, bool leaveHandle) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.failBufferIn = nth;
    s.failBufferStatus = status;
    s.failBufferLeavesHandle = leaveHandle;
}

void MoveHandles() {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [master, record] : s.handles) {
        void* moved = std::malloc(record.size > 0 ? record.size : 1);
        if (moved == nullptr)
            continue;
        std::memcpy(moved, *master, record.size);
        // Spoil the old copy so that a stale address shows up in tests.
        std::memset(*master, 0xDD, record.size);
        std::free(*master);
        *master = moved;
    }
}

void SetAbortTest(std::function<bool()> test) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.abortTest = std::move(test);
}

void SetProgressSink(std::function<void(int32_t, int32_t)> sink) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.progressSink = std::move(sink);
}

void InstallServices(FormatParamBlock* block) {
    block->testAbort = TestAbort;
    block->reportProgress = ReportProgress;
    block->allocHandle = AllocHandle;
    block->freeHandle = FreeHandle;
    block->bufferServices = &State().table;
}

uint8_t TestAbort() {
    std::function<bool()> test;
    try {
        {
            HostState& s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            test = s.abortTest;
        }
        return test && test() ? 1 : 0;
    } catch (const std::bad_alloc&) {
        return 0;  // the module calls this: no exception may reach it
    }
}

void ReportProgress(int32_t done, int32_t total) {
    std::function<void(int32_t, int32_t)> sink;
    try {
        {
            HostState& s = State();
            std::lock_guard<std::mutex> lock(s.mutex);
            sink = s.progressSink;
        }
        if (sink)
            sink(done, total);
    } catch (const std::bad_alloc&) {
        // The module calls this: no exception may reach it; the bar waits.
    }
}

HostHandle AllocHandle(int32_t size) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.counts.handleAllocations;
    if (FailsNow(s.failHandleIn) || size < 0)
        return nullptr;
    void* memory = std::malloc(size > 0 ? size : 1);
    if (memory == nullptr)
        return nullptr;
    // New memory is not cleared: the module clears what it needs.
    std::memset(memory, 0xA5, size);
    // The module calls this: no exception may reach it.
    void** master = new (std::nothrow) void*(memory);
    try {
        if (master == nullptr)
            throw std::bad_alloc();
        s.handles[master] = HandleRecord{master, size};
    } catch (const std::bad_alloc&) {
        delete master;
        std::free(memory);
        return nullptr;
    }
    ++s.counts.liveHandles;
    AddBytes(s, size);
    return master;
}

void FreeHandle(HostHandle handle) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.handles.find(handle);
    if (it == s.handles.end())
        return;
    std::free(*handle);
    --s.counts.liveHandles;
    s.counts.liveBytes -= it->second.size;
    s.handles.erase(it);
    delete handle;
}

int32_t HandleSize(HostHandle handle) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.handles.find(handle);
    return it == s.handles.end() ? -1 : it->second.size;
}

int16_t AllocBuffer(int32_t size, BufferHandle* handle) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.counts.bufferAllocations;
    const bool fail = FailsNow(s.failBufferIn);
    if (fail && !s.failBufferLeavesHandle)
        return s.failBufferStatus;
    // Large buffers on huge-page boundaries, neither cleared nor filled.
    void* memory = size >= 0 ? AllocateLarge(static_cast<size_t>(size)) : nullptr;
    if (memory == nullptr)
        return fail ? s.failBufferStatus : kBufferNoMemory;
    const BufferHandle h = s.nextBuffer++;
    try {
        s.buffers[h] = BufferRecord{memory, size, false};
    } catch (const std::bad_alloc&) {
        FreeLarge(memory, static_cast<size_t>(size));
        return kBufferNoMemory;
    }
    ++s.counts.liveBuffers;
    AddBytes(s, size);
    *handle = h;
    return fail ? s.failBufferStatus : 0;
}

void* LockBuffer(BufferHandle handle, int16_t /*flag*/) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.buffers.find(handle);
    if (it == s.buffers.end())
        return nullptr;
    if (!it->second.locked)
        ++s.counts.lockedBuffers;
    it->second.locked = true;
    return it->second.memory;
}

void UnlockBuffer(BufferHandle handle) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.buffers.find(handle);
    if (it == s.buffers.end() || !it->second.locked)
        return;
    it->second.locked = false;
    --s.counts.lockedBuffers;
}

void FreeBuffer(BufferHandle handle) {
    HostState& s = State();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.buffers.find(handle);
    if (it == s.buffers.end())
        return;
    if (it->second.locked)
        --s.counts.lockedBuffers;
    FreeLarge(it->second.memory, it->second.size);
    --s.counts.liveBuffers;
    s.counts.liveBytes -= it->second.size;
    s.buffers.erase(it);
}

}  // namespace host
