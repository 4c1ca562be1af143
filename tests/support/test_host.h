// test_host.h - a host for unit tests: a parameter block whose reserved
// spans carry a recognisable pattern, services that record every call with
// its arguments (and then act through host/services), and the calls of
// ENTRYPOINT1.
#ifndef ZUZ_TESTS_SUPPORT_TEST_HOST_H
#define ZUZ_TESTS_SUPPORT_TEST_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/services.h"
#include "zuzezavu/host_block.h"

namespace testhost {

using EntryPoint = void (*)(int16_t selector, FormatParamBlock* block, HostHandle* pluginData,
                            int16_t* resultPtr);

// One call of a host service: its name ("testAbort", "reportProgress",
// "allocHandle", "freeHandle", "allocBuffer", "lockBuffer", "unlockBuffer",
// "freeBuffer") and its arguments as integers (handles and pointers by
// value).
struct ServiceCall {
    std::string name;
    std::vector<int64_t> args;
    bool operator==(const ServiceCall&) const = default;
};

// The result word's value before a call, to see whether the module wrote it.
constexpr int16_t kUntouchedResult = 0x5A5A;

class TestHost {
public:
    // Resets the host services and builds a fresh block: every byte 0xEE,
    // the reserved spans a position-dependent pattern, services installed.
    explicit TestHost(EntryPoint entry = nullptr);
    ~TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    FormatParamBlock block{};
    FileSpec fileSpec{};
    HostHandle pluginData = nullptr;
    uint16_t aboutParent = 0;    // the window handle aboutParentRef points at
    uint16_t optionsParent = 0;  // the window handle optionsParentRef points at

    // Sets the file name the block's fileSpec carries (at most 255 bytes).
    void SetPath(const std::string& path);

    // Calls the entry point with `selector`; returns the result word (which
    // is kUntouchedResult when the module did not write it).
    int16_t Call(int16_t selector);

    // The module's PluginState memory (null before the first state exists).
    void* StateMemory() const { return pluginData == nullptr ? nullptr : *pluginData; }

    // True when every reserved byte still holds the pattern.
    bool ReservedSpansIntact() const;

    // Every recorded service call since construction or ClearCalls().
    const std::vector<ServiceCall>& Calls() const { return calls_; }
    std::vector<ServiceCall> CallsNamed(const std::string& name) const;
    void ClearCalls() { calls_.clear(); }

    // Answers of the abort test, in turn; after the list, `false`.
    void SetAbortAnswers(std::vector<bool> answers);

private:
    friend struct Recorder;
    EntryPoint entry_;
    std::vector<ServiceCall> calls_;
    std::vector<bool> abortAnswers_;
    size_t abortIndex_ = 0;
    BufferServices services_{};
};

// The byte the reserved spans hold at block offset `offset`.
uint8_t ReservedPattern(size_t offset);

}  // namespace testhost

#endif
