// module_real_fuzz - libFuzzer target over the module's read selectors,
// through ENTRYPOINT1, over the real access library (its objects,
// instrumented) and the fuzz host (module_fuzz_host.h), which checks after
// every call what a host relies on.
//
// Input: three bytes of choices, then the .pcd file, which the module opens
// by name as it opens any file (a memory file's /proc name).
//   byte 0: bits 0-2 the colour choice (gray, Lab, RGB, or a code that is
//           none of them; ColorChoiceAt), bits 3-5 the resolution code
//           (0-5, 6 and 7 none the library has), bit 6 the options dialog
//           (confirmed at once with the library's choices) instead of
//           stored options, bit 7 the handles moved before every call.
//   byte 1: bits 0-2 the host's memory figure (and so what the library
//           may keep: a third of it), bits 3-7 which abort test answers
//           yes (0: none).
//   byte 2: bits 0-2 which handle allocation fails (0: none), bit 3 the
//           strip buffer refused, bits 4-7 a read of at most 4 + 4n strips
//           before the host stops asking (15: all).
// Each run stays cheap: a file of at most kMaxFileBytes (BASE/16, BASE/4
// and a cut BASE), read at a low resolution in 64 KiB strips.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "fuzz/module_fuzz_host.h"
#include "host/services.h"
#include "pcdlib/pcdlib.h"
#include "plugin/results.h"
#include "win16/win16_frontend.h"

namespace {

using modulefuzz::FuzzHost;

// Through BASE/4 and a little of BASE: anything longer is cut there.
constexpr size_t kMaxFileBytes = 256 * 1024;
constexpr int kAllStrips = 1 << 14;

// The memory file the module opens; the same one for every run.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("module_real_fuzz", 0)) {
        modulefuzz::Require(fd_ >= 0, "no memory file");
        name_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    // Holds exactly `size` bytes from `data` afterwards.
    void Fill(const uint8_t* data, size_t size) {
        modulefuzz::Require(ftruncate(fd_, 0) == 0, "the memory file cannot be emptied");
        size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            modulefuzz::Require(n > 0, "the memory file cannot be written");
            done += static_cast<size_t>(n);
        }
    }
    const std::string& name() const { return name_; }

private:
    int fd_;
    std::string name_;
};

// No image the module's state held is open: closing it again is refused.
// (Handles carry a generation count: a closed one never names another.)
bool NoneOpen(const std::set<PcdImage>& held) {
    for (const PcdImage image : held) {
        if (PcdClose(image) == PCD_OK)
            return false;
    }
    return true;
}

void ScriptHost(uint8_t memory, uint8_t failures, FuzzHost& fuzz) {
    static const int32_t kBudgets[] = {8 * 1024 * 1024, 0,        200000,   3 * 1024 * 1024, -1,
                                       1 << 20,         40 << 20, INT32_MAX};
    fuzz.host.block.memoryBudget = kBudgets[memory & 7];
    const int firstYes = memory >> 3;
    fuzz.AnswerAbortAt(firstYes);
    host::FailHandleAllocation(failures & 7);
    if (failures & 8) {
        host::FailBufferAllocation(1, host::kBufferNoMemory, false);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    static MemoryFile file;
    modulefuzz::AttachModuleResources();
    file.Fill(data + 3, size - 3 < kMaxFileBytes ? size - 3 : kMaxFileBytes);
    const uint8_t read = data[0];
    FuzzHost fuzz(NoneOpen);
    fuzz.host.SetPath(file.name());

    std::unique_ptr<win16::ScriptedFrontEnd> frontEnd;
    if (read & 0x40) {
        frontEnd = std::make_unique<win16::ScriptedFrontEnd>(
            std::vector<win16::InputEvent>{win16::Press(win16::Key::Enter)});
    } else {
        fuzz.StoreOptions(modulefuzz::ColorChoiceAt(read & 7),
                          static_cast<int16_t>((read >> 3) & 7));
    }
    win16::ScopedFrontEnd scope(frontEnd.get());
    ScriptHost(data[1], data[2], fuzz);
    if (read & 0x80)
        fuzz.MoveHandlesBeforeCalls();

    const int strips = (data[2] >> 4) == 15 ? kAllStrips : 4 + 4 * (data[2] >> 4);
    fuzz.ReadWhole(strips);
    return 0;
}
