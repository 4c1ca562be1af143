// The fuzz targets' host: guarded strip buffers and the checks after every
// call of ENTRYPOINT1.
#include "fuzz/module_fuzz_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/services.h"
#include "plugin/module.h"
#include "plugin/results.h"
#include "win16/win16_module.h"

extern "C" const BYTE fuzz_module_resources[];
extern "C" const BYTE fuzz_module_resources_end[];

namespace modulefuzz {
namespace {

// Bytes of known value before and after every strip buffer.
constexpr int32_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xCB;

FuzzHost* current = nullptr;

bool GuardsIntact(const GuardedBuffer& buffer) {
    const uint8_t* base = buffer.base;
    const uint8_t* after = base + kGuardBytes + buffer.size;
    for (int32_t i = 0; i < kGuardBytes; ++i) {
        if (base[i] != kGuard || after[i] != kGuard)
            return false;
    }
    return true;
}

}  // namespace

// The buffer services the block carries: the host's, each buffer widened
// by the guards on both sides.
struct GuardedBuffers {
    static int16_t Alloc(int32_t size, BufferHandle* handle) {
        const bool widen = size >= 0 && size <= INT32_MAX - 2 * kGuardBytes;
        const BufferHandle before = *handle;
        const int16_t status = host::AllocBuffer(widen ? size + 2 * kGuardBytes : size, handle);
        // A refusal may leave a handle all the same (the module frees it);
        // the host's handles are never used twice. Before the module locks
        // it: the host's address of the new buffer.
        const bool made = widen && *handle != before;
        uint8_t* base = made ? static_cast<uint8_t*>(host::LockBuffer(*handle, 1)) : nullptr;
        if (base != nullptr) {
            host::UnlockBuffer(*handle);
            std::memset(base, kGuard, kGuardBytes);
            std::memset(base + kGuardBytes + size, kGuard, kGuardBytes);
            current->buffers_[*handle] = GuardedBuffer{base, size};
        }
        return status;
    }
    static void* Lock(BufferHandle handle, int16_t flag) {
        uint8_t* base = static_cast<uint8_t*>(host::LockBuffer(handle, flag));
        return base == nullptr ? nullptr : base + kGuardBytes;
    }
    static void Unlock(BufferHandle handle) {
        CheckGuardsOf(handle);
        host::UnlockBuffer(handle);
    }
    static void Free(BufferHandle handle) {
        CheckGuardsOf(handle);
        current->buffers_.erase(handle);
        host::FreeBuffer(handle);
    }
    static void CheckGuardsOf(BufferHandle handle) {
        const auto it = current->buffers_.find(handle);
        if (it != current->buffers_.end())
            Require(GuardsIntact(it->second), "a strip buffer's guard bytes changed");
    }
};

void Require(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "module fuzz check failed: %s\n", what);
        std::abort();
    }
}

void AttachModuleResources() {
    static const Win16ModuleTable table = {
        WIN16_MODULE_MAGIC,       0,       0,       "ZUZEZAVU",
        "module fuzz targets",    LibMain, nullptr, fuzz_module_resources,
        fuzz_module_resources_end};
    static const HINSTANCE instance = Win16AttachModule(&table);
    Require(instance >= 32, "the module's resources could not be attached");
}

int16_t ColorChoiceAt(int index) {
    static const int16_t kChoices[] = {CHOICE_GRAY, CHOICE_LAB, CHOICE_RGB, 3, -1, 0x7FFF};
    return kChoices[index % 6];
}

FuzzHost::FuzzHost(ImagesClosed imagesClosed)
    : host(ENTRYPOINT1), imagesClosed_(std::move(imagesClosed)) {
    current = this;
    host.SetPath("fuzz.pcd");
    // The host's services themselves, the strip buffers guarded.
    host::InstallServices(&host.block);
    services_ = BufferServices{nullptr, GuardedBuffers::Alloc, GuardedBuffers::Lock,
                               GuardedBuffers::Unlock, GuardedBuffers::Free};
    host.block.bufferServices = &services_;
}

void FuzzHost::AnswerAbortAt(int nth) {
    host::SetAbortTest([nth, asked = 0]() mutable { return ++asked == nth; });
}

FuzzHost::~FuzzHost() {
    current = nullptr;
}

void FuzzHost::StoreOptions(int16_t colorChoice, int16_t resolution) {
    HostHandle handle = host::AllocHandle(sizeof(ReadOptions));
    Require(handle != nullptr, "no handle for the stored options");
    ReadOptions* options = HandleMemory<ReadOptions>(handle);
    options->colorChoice = colorChoice;
    options->resolution = resolution;
    host.block.optionsHandle = handle;
}

// MODULE_FUZZ_TRACE=1 shows the calls of a run being replayed.
void FuzzHost::Trace(int16_t selector, int16_t result) const {
    static const bool trace = std::getenv("MODULE_FUZZ_TRACE") != nullptr;
    if (!trace)
        return;
    const PluginState* s = State();
    std::fprintf(stderr, "selector %d -> %d: handles %d, buffers %d", selector, result,
                 host::Counts().liveHandles, host::Counts().liveBuffers);
    if (s != nullptr)
        std::fprintf(stderr, "; readActive %d, %d x %d, strips of %d, strip %d-%d", s->readActive,
                     s->columns, s->rows, s->rowsPerStrip, s->stripBounds.top,
                     s->stripBounds.bottom);
    std::fprintf(stderr, "\n");
}

PluginState* FuzzHost::State() const {
    return static_cast<PluginState*>(host.StateMemory());
}

int16_t FuzzHost::Call(int16_t selector) {
    const bool hadState = host.pluginData != nullptr;
    if (moveHandles_)
        host::MoveHandles();
    if (selector == SEL_READ_START)
        BeforeStart();
    const int16_t result = host.Call(selector);
    Trace(selector, result);
    if (!(selector == SEL_ABOUT && !hadState))
        CheckResult(selector, result);
    Require(host.ReservedSpansIntact(), "the module wrote a reserved span of the block");
    CheckGuards();
    if (State() == nullptr)
        return result;
    if (State()->image != 0)
        heldImages_.insert(State()->image);
    if (selector == SEL_READ_START)
        AfterStart(result);
    else if (selector == SEL_READ_CONTINUE)
        AfterContinue();
    else if (selector == SEL_READ_FINISH)
        AfterFinish();
    return result;
}

void FuzzHost::CheckResult(int16_t selector, int16_t result) const {
    switch (result) {
        case RESULT_OK:
        case RESULT_CANCEL:
        case ERR_NO_MEMORY:
        case ERR_BAD_PARAMETERS:
        case ERR_CANNOT_READ:
            return;
        default:
            Require(selector != SEL_READ_FINISH, "finish reported a failure");
            Require(allowed_.count(result) != 0, "a result that is no documented code");
    }
}

void FuzzHost::CheckGuards() const {
    for (const auto& [handle, buffer] : buffers_)
        Require(GuardsIntact(buffer), "a strip buffer's guard bytes changed");
}

// A second start without a finish between replaces the first start's strip
// buffer and Lab tables without freeing them: a read has one start, and
// what a repeated one replaces is the host's to account for.
void FuzzHost::BeforeStart() {
    const PluginState* state = State();
    startBuffer_ = state != nullptr ? state->stripHandle : 0;
    startTables_ = state != nullptr ? state->labTables : nullptr;
}

void FuzzHost::AfterStart(int16_t result) {
    if (startBuffer_ != 0 && startBuffer_ != State()->stripHandle && buffers_.count(startBuffer_))
        replacedBuffers_.insert(startBuffer_);
    if (startTables_ != nullptr && startTables_ != State()->labTables &&
        host::HandleSize(startTables_) >= 0)
        ++replacedTables_;
    haveImage_ = false;
    if (result != RESULT_OK || State()->readActive == 0)
        return;
    std::string error;
    Require(host::MakeImageForBlock(host.block, &image_, &error),
            "a started read describes an image the host cannot take");
    haveImage_ = true;
}

void FuzzHost::AfterContinue() {
    if (host.block.stripData == nullptr)
        return;
    Require(haveImage_, "a strip without a started read");
    const auto it = buffers_.find(State()->stripHandle);
    Require(it != buffers_.end(), "a strip in a buffer the host does not hold");
    const host::StripSource source{it->second.base + kGuardBytes,
                                   static_cast<size_t>(it->second.size)};
    std::string error;
    if (!host::CopyStrip(host.block, source, &image_, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        Require(false, "a strip the host cannot copy");
    }
}

void FuzzHost::AfterFinish() const {
    const PluginState* state = State();
    Require(host.block.stripData == nullptr, "finish left a strip");
    const int replaced = static_cast<int>(replacedBuffers_.size());
    Require(state->stripHandle == 0 && static_cast<int>(buffers_.size()) == replaced &&
                host::Counts().liveBuffers == replaced,
            "finish left a strip buffer");
    for (const BufferHandle handle : replacedBuffers_)
        Require(buffers_.count(handle) != 0, "finish freed a buffer it no longer held");
    Require(state->labTables == nullptr, "finish left the Lab tables");
    // What stays with the host: the state, the options record and the
    // tables a repeated start replaced.
    const int kept = 1 + (host.block.optionsHandle != nullptr ? 1 : 0) + replacedTables_;
    Require(host::Counts().liveHandles == kept, "finish left a handle of the host's");
    Require(state->image == 0 && imagesClosed_(heldImages_),
            "finish left the library's image open");
}

void FuzzHost::EndUse() {
    Call(SEL_READ_FINISH);
    if (host.pluginData != nullptr) {
        host::FreeHandle(host.pluginData);
        host.pluginData = nullptr;
    }
}

int FuzzHost::ContinueToEnd(int maxStrips) {
    int strips = 0;
    while (strips < maxStrips && Call(SEL_READ_CONTINUE) == RESULT_OK &&
           host.block.stripData != nullptr)
        ++strips;
    return strips;
}

int FuzzHost::ReadWhole(int maxStrips) {
    int strips = 0;
    if (Call(SEL_READ_PREPARE) == RESULT_OK && Call(SEL_READ_START) == RESULT_OK)
        strips = ContinueToEnd(maxStrips);
    EndUse();
    return strips;
}

}  // namespace modulefuzz
