// module_fake_fuzz - libFuzzer target over the module's read selectors,
// through ENTRYPOINT1, over the scripted fake access library
// (tests/support/fake_pcdlib) and the fuzz host (module_fuzz_host.h), which
// checks after every call what a host relies on.
//
// The input is read as choices, in this order (zeros once it runs out):
//   the fake library: bounds (odd origins, empty, negative or the largest
//     16-bit extents), orientation (0-7, now and then a code above), the
//     row figure, the memory figure, the progress total, the colour code
//     and resolution an open image starts with, the resolutions held, the
//     image slots, and up to three scripted statuses (operation, which
//     call, status, whether the call does its work first);
//   the options: stored (colour choice gray, Lab, RGB or none of them, any
//     resolution code), or the options dialog with a few clicks and keys,
//     or a host without a front end (no dialog can be shown);
//   the host: the memory figure, a failing handle allocation, a refused
//     strip buffer (status, with or without a handle), the abort test's
//     first yes;
//   then the selectors, one byte each: prepare, start, continue, finish,
//     a whole read, continues to the last strip, the end of a use (finish,
//     state freed), the handles moved, the stored options changed, the
//     About box, an unsupported or unknown selector. No byte left for
//     them: one whole read. The run ends with the end of a use.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "fuzz/module_fuzz_host.h"
#include "host/services.h"
#include "plugin/results.h"
#include "tests/support/fake_pcdlib.h"
#include "ui/dialog_ids.h"
#include "win16/win16_frontend.h"

namespace {

using modulefuzz::Choices;
using modulefuzz::FuzzHost;

constexpr int kMaxSelectors = 48;
// Strips a run's whole reads and runs of continues deliver at most.
constexpr int kStripsPerRun = 400;

const char* const kOperations[] = {
    "PcdOpen",         "PcdClose",           "PcdSetMemoryLimit", "PcdGetMemoryUsed",
    "PcdSetColorMode", "PcdSetResolution",   "PcdGetOrientation", "PcdResetOption",
    "PcdGetBounds",    "PcdSetOutputLayout", "PcdSetAbortProc",   "PcdSetProgressProc",
    "PcdGetRowBytes",  "PcdReadRect",        "PcdGetColorMode",   "PcdGetResolutions",
    "PcdGetVersion"};
constexpr int kOperationCount = static_cast<int>(sizeof kOperations / sizeof kOperations[0]);
const int16_t kStatuses[] = {3000, 3001, 3002, 3003, 3004, 3005, 3006, 2999, 3007, -1, 1, 0x7FFF};

// An extent: mostly 8 to 249 pixels, now and then 0 or negative, or up to
// the largest a 16-bit figure holds.
int16_t Extent(Choices& in) {
    static const int16_t kLarge[] = {1024, 4097, 16385, 32766, 32767, INT16_MIN};
    const int b = in.Byte();
    if (b >= 250)
        return kLarge[b - 250];
    return static_cast<int16_t>(b < 8 ? b - 4 : b);
}

void ScriptRowBytes(Choices& in, int16_t width, fakepcd::Script& sc) {
    switch (in.Pick(6)) {
        case 0:
            break;  // the output layout's figure
        case 1:
            sc.rowBytes = in.Word();
            break;
        case 2:
            sc.rowBytes = width * 3 + in.Pick(5);
            break;
        case 3:
            sc.rowBytes = 65536 / (1 + in.Pick(16));
            break;
        case 4:
            sc.rowBytes = in.Long();
            break;
        default:
            sc.rowBytes = width + in.Pick(4);  // a gray row's figure
            break;
    }
}

void ScriptLibraryAnswers(Choices& in) {
    fakepcd::Script& sc = fakepcd::script();
    const int16_t left = static_cast<int16_t>((in.Pick(7) - 3) * 10);
    const int16_t top = static_cast<int16_t>((in.Pick(7) - 3) * 10);
    int16_t width = Extent(in);
    int16_t height = Extent(in);
    // Beside a long side the other is short: a run reads little.
    if (width > 249 && height > 8)
        height = static_cast<int16_t>(height % 9);
    else if (height > 249 && width > 8)
        width = static_cast<int16_t>(width % 9);
    sc.bounds =
        PcdRect{left, top, static_cast<int16_t>(left + width), static_cast<int16_t>(top + height)};
    const uint8_t turn = in.Byte();
    sc.orientation = turn < 240 ? turn % 8 : static_cast<uint16_t>(8 + (turn - 240) * 4093);
    ScriptRowBytes(in, width, sc);
    sc.memoryUsed = in.Bit() ? in.Long() : in.Pick(4) * 40000;
    if (in.Bit())
        sc.progressTotal = static_cast<int16_t>(in.Pick(8) - 2);
    sc.colorMode = static_cast<int16_t>(in.Pick(5));
    sc.resolution = static_cast<int16_t>(in.Pick(7));
    sc.resolutionMask = in.Byte();
    if (in.Pick(8) == 0)
        sc.imageSlots = in.Pick(2);
}

// Whether a failing call must still do its work: a close (a library that
// keeps an image the module closed is beyond the module's reach), and,
// under a scripted row figure, the calls that set the layout it answers
// for (a figure too short for what the library then writes is a library
// fault, not the module's).
bool MustWork(const std::string& operation) {
    const bool layout = operation == "PcdSetColorMode" || operation == "PcdSetOutputLayout";
    return operation == "PcdClose" || (layout && fakepcd::script().rowBytes.has_value());
}

// Up to three scripted statuses. A status of the open or of a strip read
// outside 3000-3006 reaches the host unchanged; every other call's status
// must not.
void ScriptFailures(Choices& in, FuzzHost& fuzz) {
    for (int n = in.Pick(4); n > 0; --n) {
        const std::string operation = kOperations[in.Pick(kOperationCount)];
        const int nth = in.Pick(4);
        const int16_t status = kStatuses[in.Pick(12)];
        const bool work = in.Bit() || MustWork(operation);
        fakepcd::FailCall(operation, nth, status,
                          work ? fakepcd::Work::Done : fakepcd::Work::Skipped);
        const bool passedOn = operation == "PcdOpen" || operation == "PcdReadRect";
        if (passedOn && (status < 3000 || status > 3006))
            fuzz.AllowResult(status);
    }
}

void ScriptHostAnswers(Choices& in, FuzzHost& fuzz) {
    static const int32_t kBudgets[] = {8 * 1024 * 1024, 0, -1, 100000, 200000, INT32_MAX};
    const int budget = in.Pick(7);
    fuzz.host.block.memoryBudget = budget < 6 ? kBudgets[budget] : in.Long();
    host::FailHandleAllocation(in.Pick(5));
    if (in.Pick(4) == 0) {
        static const int16_t kRefusals[] = {ERR_NO_MEMORY, -1, 1, 5, 0x7FFF, ERR_CANNOT_READ};
        const int16_t status = kRefusals[in.Pick(6)];
        host::FailBufferAllocation(1 + in.Pick(2), status, in.Bit());
        fuzz.AllowResult(status);
    }
    const int firstYes = in.Byte();
    fuzz.AnswerAbortAt(firstYes);
}

win16::InputEvent DialogInput(Choices& in) {
    static const int16_t kButtons[] = {ID_GRAYSCALE,   ID_RGB,      ID_LAB,       ID_RES_BASE16TH,
                                       ID_RES_BASE4TH, ID_RES_BASE, ID_RES_4BASE, ID_RES_16BASE,
                                       IDOK,           IDCANCEL};
    static const win16::Key kKeys[] = {win16::Key::Enter, win16::Key::Escape, win16::Key::Tab,
                                       win16::Key::Space, win16::Key::Down,   win16::Key::Close};
    const int pick = in.Pick(16);
    if (pick < 10)
        return win16::Click(kButtons[pick]);
    return win16::Press(kKeys[pick - 10]);
}

// The options: stored, or a front end that answers the dialog; null when
// the host shows no dialogs.
std::unique_ptr<win16::ScriptedFrontEnd> SettleOptions(Choices& in, FuzzHost& fuzz) {
    switch (in.Pick(3)) {
        case 0:
            fuzz.StoreOptions(modulefuzz::ColorChoiceAt(in.Pick(6)),
                              static_cast<int16_t>(in.Pick(8) - 1));
            return nullptr;
        case 1: {
            auto frontEnd = std::make_unique<win16::ScriptedFrontEnd>();
            for (int n = in.Pick(6); n > 0; --n) frontEnd->Add(DialogInput(in));
            frontEnd->Add(win16::Press(win16::Key::Enter));
            return frontEnd;
        }
        default:
            return nullptr;
    }
}

// The host changes the options it stores between calls (it owns them).
void ChangeStoredOptions(Choices& in, FuzzHost& fuzz) {
    HostHandle handle = fuzz.host.block.optionsHandle;
    if (handle != nullptr) {
        ReadOptions* options = HandleMemory<ReadOptions>(handle);
        options->colorChoice = modulefuzz::ColorChoiceAt(in.Pick(6));
        options->resolution = static_cast<int16_t>(in.Pick(8) - 1);
    }
}

void RunSelectors(Choices& in, FuzzHost& fuzz) {
    if (in.Empty()) {
        fuzz.ReadWhole(kStripsPerRun);
        return;
    }
    int stripsLeft = kStripsPerRun;
    for (int n = 0; n < kMaxSelectors && !in.Empty(); ++n) {
        const int pick = in.Pick(17);
        switch (pick) {
            case 0:
            case 1:
            case 2:
            case 3:
            case 4:
                fuzz.Call(static_cast<int16_t>(pick));  // About, prepare, start, continue, finish
                break;
            case 5:
            case 6:
            case 7:
                fuzz.Call(SEL_READ_CONTINUE);
                break;
            case 8:
            case 9:
                stripsLeft -= fuzz.ReadWhole(stripsLeft);
                break;
            case 10:
                fuzz.EndUse();
                break;
            case 11:
                host::MoveHandles();
                break;
            case 12:
                fuzz.Call(static_cast<int16_t>(5 + in.Pick(12)));  // unsupported
                break;
            case 13:
                fuzz.Call(in.Bit() ? int16_t{-1} : int16_t{SEL_LAST + 1});
                break;
            case 14:
                ChangeStoredOptions(in, fuzz);
                break;
            default:
                stripsLeft -= fuzz.ContinueToEnd(stripsLeft);
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    modulefuzz::AttachModuleResources();
    fakepcd::Reset();
    Choices in(data, size);
    FuzzHost fuzz([](const auto&) { return fakepcd::OpenImageCount() == 0; });
    ScriptLibraryAnswers(in);
    ScriptFailures(in, fuzz);
    // The stored options first: the host's failures count the module's
    // allocations only.
    std::unique_ptr<win16::ScriptedFrontEnd> frontEnd = SettleOptions(in, fuzz);
    ScriptHostAnswers(in, fuzz);
    win16::ScopedFrontEnd scope(frontEnd.get());
    RunSelectors(in, fuzz);
    fuzz.EndUse();
    fakepcd::Reset();
    return 0;
}
