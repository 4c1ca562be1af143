// The recording test host.
#include "tests/support/test_host.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace testhost {
namespace {

// Backs the unit tests with a host whose parameter block points at the Recorder functions. A
// service call from the module lands in Recorder, which finds the live TestHost through this
// pointer, appends the call to its list and passes the work to the host services. The constructor
// registers the object here, so a later TestHost takes over the recording from an earlier one,
// which is not put back when the later one goes.
TestHost* current = nullptr;

int64_t AsInt(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}

// The reserved spans of the block: offset and size in this build's layout.
struct Span {
    size_t offset;
    size_t size;
};
// Taken with offsetof, so the constructor and ReservedSpansIntact cover the same bytes whatever
// padding the build gives the block.
constexpr Span kReservedSpans[] = {
    {offsetof(FormatParamBlock, reserved1), sizeof(FormatParamBlock::reserved1)},
    {offsetof(FormatParamBlock, reserved2), sizeof(FormatParamBlock::reserved2)},
    {offsetof(FormatParamBlock, reserved3), sizeof(FormatParamBlock::reserved3)},
    {offsetof(FormatParamBlock, reserved4), sizeof(FormatParamBlock::reserved4)},
};

}  // namespace

// Service wrappers: record, then act through the host services.
struct Recorder {
    // With no live host the call goes unrecorded, but the wrappers still forward it.
    static void Record(std::string name, std::vector<int64_t> args) {
        if (current != nullptr)
            current->calls_.push_back({std::move(name), std::move(args)});
    }
    // Takes the scripted answers in turn. Once they are used up, or with no live host,
    // host::TestAbort decides: after {false, true}, the third call is answered there.
    static uint8_t TestAbort() {
        Record("testAbort", {});
        if (current == nullptr || current->abortIndex_ >= current->abortAnswers_.size()) {
            return host::TestAbort();
        }
        return current->abortAnswers_[current->abortIndex_++] ? 1 : 0;
    }
    static void ReportProgress(int32_t done, int32_t total) {
        Record("reportProgress", {done, total});
        host::ReportProgress(done, total);
    }
    // Allocates before recording, because the new handle is part of the record.
    static HostHandle AllocHandle(int32_t size) {
        HostHandle h = host::AllocHandle(size);
        Record("allocHandle", {size, AsInt(h)});
        return h;
    }
    static void FreeHandle(HostHandle handle) {
        Record("freeHandle", {AsInt(handle)});
        host::FreeHandle(handle);
    }
    // Reads *handle after the allocation whatever the status, so the out pointer must be valid
    // even for a request that fails.
    static int16_t AllocBuffer(int32_t size, BufferHandle* handle) {
        const int16_t status = host::AllocBuffer(size, handle);
        Record("allocBuffer", {size, status, static_cast<int64_t>(*handle)});
        return status;
    }
    static void* LockBuffer(BufferHandle handle, int16_t flag) {
        void* p = host::LockBuffer(handle, flag);
        Record("lockBuffer", {static_cast<int64_t>(handle), flag});
        return p;
    }
    static void UnlockBuffer(BufferHandle handle) {
        Record("unlockBuffer", {static_cast<int64_t>(handle)});
        host::UnlockBuffer(handle);
    }
    static void FreeBuffer(BufferHandle handle) {
        Record("freeBuffer", {static_cast<int64_t>(handle)});
        host::FreeBuffer(handle);
    }
};

// The product is cut to its low byte: offset 0 gives 0x3C, offset 1 gives 0x3B, offset 2 gives
// 0x32. As 7 is odd, the values repeat only after 256 bytes, so data moved by a few bytes shows up
// too.
uint8_t ReservedPattern(size_t offset) {
    return static_cast<uint8_t>(0x3C ^ (offset * 7));
}

TestHost::TestHost(EntryPoint entry) : entry_(entry) {
    host::ResetServices();
    current = this;
    // Must come before the pattern and the field assignments, which it would otherwise wipe out.
    // Fields not assigned below keep 0xEE bytes.
    std::memset(&block, 0xEE, sizeof block);
    auto* bytes = reinterpret_cast<uint8_t*>(&block);
    for (const Span& span : kReservedSpans) {
        for (size_t i = span.offset; i < span.offset + span.size; ++i)
            bytes[i] = ReservedPattern(i);
    }
    // These pointers lead into this very object, so a copied host would have a block aimed at the
    // original's members.
    block.aboutParentRef = &aboutParent;
    block.optionsParentRef = &optionsParent;
    block.fileSpec = &fileSpec;
    block.optionsHandle = nullptr;
    block.memoryBudget = 8 * 1024 * 1024;
    block.stripData = nullptr;
    block.testAbort = Recorder::TestAbort;
    block.reportProgress = Recorder::ReportProgress;
    block.allocHandle = Recorder::AllocHandle;
    block.freeHandle = Recorder::FreeHandle;
    services_ = BufferServices{nullptr, Recorder::AllocBuffer, Recorder::LockBuffer,
                               Recorder::UnlockBuffer, Recorder::FreeBuffer};
    block.bufferServices = &services_;
    std::memset(&fileSpec, 0, sizeof fileSpec);
}

TestHost::~TestHost() {
    // A newer host may have registered itself since; its registration must survive this one's end.
    if (current == this)
        current = nullptr;
    host::ResetServices();
}

void TestHost::SetPath(const std::string& path) {
    // The length field is one byte: a 300-byte path is cut to 255, where a plain cast would store
    // 44. No terminator is written, so pathLength alone marks the end.
    const size_t n = path.size() < 255 ? path.size() : 255;
    fileSpec.pathLength = static_cast<uint8_t>(n);
    std::memcpy(fileSpec.pathName, path.data(), n);
}

int16_t TestHost::Call(int16_t selector) {
    // The preset value survives if the module writes no result. pluginData lasts across calls, so
    // state made by one selector is there for the next.
    int16_t result = kUntouchedResult;
    entry_(selector, &block, &pluginData, &result);
    return result;
}

bool TestHost::ReservedSpansIntact() const {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&block);
    for (const Span& span : kReservedSpans) {
        for (size_t i = span.offset; i < span.offset + span.size; ++i) {
            if (bytes[i] != ReservedPattern(i))
                return false;
        }
    }
    return true;
}

std::vector<ServiceCall> TestHost::CallsNamed(const std::string& name) const {
    std::vector<ServiceCall> out;
    for (const ServiceCall& c : calls_) {
        if (c.name == name)
            out.push_back(c);
    }
    return out;
}

void TestHost::SetAbortAnswers(std::vector<bool> answers) {
    abortAnswers_ = std::move(answers);
    abortIndex_ = 0;
}

}  // namespace testhost
