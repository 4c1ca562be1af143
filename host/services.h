// services.h - the host's services to a plug-in module: handles with master
// pointers, strip buffers, the abort test and progress.
//
// The services are plain function pointers in the parameter block, so they
// act on one process-wide host state. They count what is alive and can be
// told to fail a chosen allocation, which tests use to drive the module's
// failure paths.
#ifndef QVHOST_SERVICES_H
#define QVHOST_SERVICES_H

#include <cstdint>
#include <functional>

#include "zuzezavu/host_block.h"
#include "zuzezavu/results.h"

namespace host {

struct ServiceCounts {
    int liveHandles = 0;
    int liveBuffers = 0;
    int lockedBuffers = 0;
    int64_t liveBytes = 0;      // bytes behind live handles and buffers
    int64_t peakBytes = 0;      // the most liveBytes has been
    int handleAllocations = 0;  // allocHandle calls so far
    int bufferAllocations = 0;  // allocBuffer calls so far
};

// Forgets every handle and buffer (freeing their memory), the failure
// settings and the callbacks; counts start again from zero.
void ResetServices();
ServiceCounts Counts();

// The nth allocHandle call from now (1 = the next) returns 0; 0 = never.
void FailHandleAllocation(int nth);
// The nth allocBuffer call from now answers `status`; with `leaveHandle`
// it stores a (valid, freeable) handle all the same.
void FailBufferAllocation(int nth, int16_t status, bool leaveHandle);

// Moves the memory of every live handle to a new address and updates the
// master pointers, as a host may between calls.
void MoveHandles();

// The abort test's answer and the progress sink.
void SetAbortTest(std::function<bool()> test);
void SetProgressSink(std::function<void(int32_t done, int32_t total)> sink);

// Fills the block's service fields: testAbort, reportProgress, allocHandle,
// freeHandle and bufferServices.
void InstallServices(FormatParamBlock* block);

// The service entry points themselves, for tests that wrap them.
uint8_t TestAbort();
void ReportProgress(int32_t done, int32_t total);
HostHandle AllocHandle(int32_t size);
void FreeHandle(HostHandle handle);
int16_t AllocBuffer(int32_t size, BufferHandle* handle);
void* LockBuffer(BufferHandle handle, int16_t flag);
void UnlockBuffer(BufferHandle handle);
void FreeBuffer(BufferHandle handle);

// Size of a live handle's memory, or -1.
int32_t HandleSize(HostHandle handle);

// Status allocBuffer answers when memory is exhausted: the module hands it
// on unchanged, so it is the module's own out-of-memory result.
constexpr int16_t kBufferNoMemory = ERR_NO_MEMORY;

}  // namespace host

#endif
