// module_fuzz_host.h - the host the module's fuzz targets drive ENTRYPOINT1
// with: the test host's block and calls (tests/support) over the host's
// services themselves (unrecorded: a run may make thousands of calls of
// them), strip buffers with guard
// bytes on both sides, qvhost's own strip copy (which checks every strip
// against the host's image and the buffer it lies in), and the checks a
// host relies on after every call. A broken check aborts the run.
#ifndef ZUZ_FUZZ_MODULE_FUZZ_HOST_H
#define ZUZ_FUZZ_MODULE_FUZZ_HOST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "host/image.h"
#include "plugin/plugin_state.h"
#include "tests/support/test_host.h"
#include "win16/win16.h"

namespace modulefuzz {

// The input's bytes, taken one choice at a time; zeros once they run out.
class Choices {
public:
    Choices(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return next_ < size_ ? data_[next_++] : 0; }
    // 0 .. count - 1.
    int Pick(int count) { return Byte() % count; }
    bool Bit() { return (Byte() & 1) != 0; }
    int16_t Word() { return static_cast<int16_t>(Byte() | (Byte() << 8)); }
    int32_t Long() { return static_cast<int32_t>(Word() & 0xFFFF) | (Word() * 65536); }
    bool Empty() const { return next_ >= size_; }
    // The bytes not yet taken.
    const uint8_t* Rest() const { return data_ + (next_ < size_ ? next_ : size_); }
    size_t RestSize() const { return next_ < size_ ? size_ - next_ : 0; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t next_ = 0;
};

// Aborts the run with `what` on stderr when `holds` is false.
void Require(bool holds, const char* what);

// The module's resources attached once, so that the dialogs find their
// templates through moduleInstance (linked in as fuzz_module_resources).
void AttachModuleResources();

// The block's 0-based colour choices, fuzzed as the index into this list:
// gray, Lab, RGB and codes that are none of the three.
int16_t ColorChoiceAt(int index);

// A strip buffer as the host allocated it: the guards, then the bytes the
// module asked for, then the guards again.
struct GuardedBuffer {
    uint8_t* base = nullptr;
    int32_t size = 0;
};

class FuzzHost {
public:
    // Tells whether the library holds no image of this run open, given
    // every image handle the module's state has held (asked after every
    // finish).
    using ImagesClosed = std::function<bool(const std::set<PcdImage>& held)>;
    explicit FuzzHost(ImagesClosed imagesClosed);
    ~FuzzHost();
    FuzzHost(const FuzzHost&) = delete;
    FuzzHost& operator=(const FuzzHost&) = delete;

    testhost::TestHost host;

    // The host's abort test answers yes the nth time it is asked (1 = the
    // first), no otherwise; 0: never yes.
    void AnswerAbortAt(int nth);
    // A nonzero code that may reach the host unchanged: a status of the
    // library outside 3000-3006, or the host's own allocBuffer status.
    void AllowResult(int16_t code) { allowed_.insert(code); }
    // The block carries stored options (allocated through the host).
    void StoreOptions(int16_t colorChoice, int16_t resolution);
    // Calls the entry point and checks what a host relies on: a documented
    // result, the reserved spans and the guard bytes intact, after a start
    // an image the host can take, after a continue a strip inside that
    // image and its buffer (copied as qvhost copies it), after a finish no
    // strip buffer, no Lab tables and no image left open.
    int16_t Call(int16_t selector);
    // The host ends the use: finish, then the state freed as qvhost frees
    // it; the next call begins a new use.
    void EndUse();
    // From now on every call is preceded by the host moving its handles'
    // memory (host::MoveHandles), as a host may between calls.
    void MoveHandlesBeforeCalls() { moveHandles_ = true; }
    // Continue until no strip is left, a call fails or `maxStrips` strips
    // came; returns the strips delivered.
    int ContinueToEnd(int maxStrips);
    // Prepare, start, ContinueToEnd, the end of the use; returns the strips
    // delivered.
    int ReadWhole(int maxStrips);

private:
    friend struct GuardedBuffers;
    void Trace(int16_t selector, int16_t result) const;
    void CheckResult(int16_t selector, int16_t result) const;
    void CheckGuards() const;
    void BeforeStart();
    void AfterStart(int16_t result);
    void AfterContinue();
    void AfterFinish() const;
    PluginState* State() const;

    ImagesClosed imagesClosed_;
    std::set<PcdImage> heldImages_;
    std::set<int16_t> allowed_;
    BufferServices services_{};
    // Live strip buffers by the host's handle.
    std::map<BufferHandle, GuardedBuffer> buffers_;
    // What a start replaced without freeing (see BeforeStart).
    BufferHandle startBuffer_ = 0;
    HostHandle startTables_ = nullptr;
    std::set<BufferHandle> replacedBuffers_;
    int replacedTables_ = 0;
    host::Image image_;
    bool haveImage_ = false;
    bool moveHandles_ = false;
};

}  // namespace modulefuzz

#endif
