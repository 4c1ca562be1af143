// The scriptable stand-in for the Photo CD access library.
#include "tests/support/fake_pcdlib.h"

#include <cstring>
#include <map>
#include <utility>

namespace fakepcd {
namespace {

// Answers the Photo CD calls from a script instead of a file and logs each call for the tests. One
// Fake object holds the script, the log, the failure settings and the open images until Reset
// clears it. Each entry point starts with Enter, which logs the call and picks its status. A
// refused call returns at once; otherwise, except in PcdFreePreview, the arguments are checked and
// the work is done before the status is returned. PcdOpen creates the ImageState that later calls
// look up by handle, and PcdClose removes it.
struct ImageState {
    int16_t colorMode = 0;
    int16_t resolution = 0;
    int32_t componentStep = 1;
    int16_t pixelStep = 0;  // 0 = not set: 1 in gray, 3 otherwise
    PcdAbortProc abortProc = nullptr;
    void* abortData = nullptr;
    PcdProgressProc progressProc = nullptr;
    void* progressData = nullptr;
};

// A setting of 3 counts down on matching calls, fires on the third and then stays at -1, spent. A
// setting of 0 is never changed and so keeps firing.
struct Failure {
    std::string operation;
    int remaining;  // calls of the operation until it fires; 0 = every call
    int16_t status;
    Work work;
};

// What the script makes of one call: the status it answers (PCD_OK when
// none is scripted) and whether it does its work before answering.
struct Scripted {
    // With these defaults an unscripted call does its work and succeeds. An error status combined
    // with Work::Done has its effects first and reports the error afterwards.
    int16_t status = PCD_OK;
    Work work = Work::Done;
    // A scripted status answered at once, with no effect.
    bool Refused() const { return status != PCD_OK && work == Work::Skipped; }
};

struct Fake {
    Script script;
    std::vector<Call> calls;
    std::vector<Failure> failures;
    // Map entries do not move when others are added, so a pointer from Find holds until its image
    // is erased.
    std::map<PcdImage, ImageState> images;
    int32_t memoryLimit = 0;
};

Fake& fake() {
    // Built on first use, so it is ready even for a call made while other static objects are being
    // constructed.
    static Fake instance;
    return instance;
}

// Pointers are logged as integers, so one argument list serves all calls. The callback types need
// their own overloads because a function pointer does not convert to const void*.
int64_t AsInt(const void* p) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}
int64_t AsInt(PcdAbortProc p) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}
int64_t AsInt(PcdProgressProc p) {
    return static_cast<int64_t>(reinterpret_cast<intptr_t>(p));
}

// Records the call and tells what is scripted for it: the first setting
// that fires decides.
Scripted Enter(const char* name, std::vector<int64_t> args, std::string text = {}) {
    Fake& f = fake();
    // Logged before any decision, so refused and invalid calls appear in the log too.
    f.calls.push_back({name, std::move(args), std::move(text)});
    Scripted scripted;
    bool fired = false;
    // The loop goes on after a setting has fired, so that the others keep counting. With settings
    // 1 and 2 for one operation, the first call fires the first and brings the second down to 1,
    // and the next call fires that.
    for (Failure& fail : f.failures) {
        if (fail.operation != name || fail.remaining < 0)
            continue;
        if (fail.remaining > 0) {
            if (--fail.remaining > 0)
                continue;
            fail.remaining = -1;  // spent: this call is the nth
        }
        // A later setting that fires on the same call is used up without effect.
        if (!fired)
            scripted = Scripted{fail.status, fail.work};
        fired = true;
    }
    return scripted;
}

// Returns null for a handle that was never opened or is already closed.
ImageState* Find(PcdImage image) {
    auto it = fake().images.find(image);
    return it == fake().images.end() ? nullptr : &it->second;
}

int16_t PixelStepOf(const ImageState& s) {
    // Worked out at each use, so a later change of colour mode also changes a step that was left
    // at 0.
    if (s.pixelStep != 0)
        return s.pixelStep;
    return s.colorMode == PCD_GRAY ? 1 : 3;
}

int ComponentsOf(const ImageState& s) {
    // Any mode other than PCD_GRAY counts as three components.
    return s.colorMode == PCD_GRAY ? 1 : 3;
}

// The library's figure: the pixels' steps, or more where the last pixel's
// components reach further (a layout narrower than the colour code).
int32_t RowBytesOf(const ImageState& s, int16_t pixels) {
    const int64_t step = PixelStepOf(s);
    int64_t bytes = pixels * step;
    // Without pixels there is no last pixel to reach. For 10 colour pixels with pixel step 3 and
    // component step 1 both figures are 30; with pixel step 1 and component step 100 the steps
    // give 10 but the reach is 9 + 200 + 1 = 210.
    if (pixels > 0) {
        const int64_t reach = (pixels - 1) * step + (ComponentsOf(s) - 1) * s.componentStep + 1;
        bytes = reach > bytes ? reach : bytes;
    }
    return bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
}

}  // namespace

uint8_t DefaultPixel(int column, int row, int component) {
    // The sum wraps to a byte: column 20, row 10, component 2 give 140 + 130 + 202 + 90 = 562,
    // stored as 50. Tests can call this function to work out the expected pixels.
    return static_cast<uint8_t>(column * 7 + row * 13 + component * 101 + (column ^ row) * 3);
}

void Script::SetSize(int16_t columns, int16_t rows) {
    // The right and bottom edges are exclusive, as PcdReadRect treats them, so they equal the
    // width and height.
    bounds = PcdRect{0, 0, columns, rows};
}

void Script::SetCopyright(const std::string& text, bool terminated) {
    // Wipes the other info fields as well, and supplies the zero that ends a terminated text.
    info.fill(0);
    info[PCD_INFO_COPYRIGHT_FLAG] = 1;
    const size_t room = PCD_IMAGE_INFO_SIZE - PCD_INFO_COPYRIGHT_TEXT;
    if (terminated) {
        // Longer text is cut to leave the last byte zero.
        const size_t n = text.size() < room - 1 ? text.size() : room - 1;
        std::memcpy(&info[PCD_INFO_COPYRIGHT_TEXT], text.data(), n);
    } else {
        // Repeats the text to the very end of the block, "ab" as "abab...", so no terminator
        // follows it. Empty text needs a substitute because the index is taken modulo its length.
        const std::string fill = text.empty() ? std::string("X") : text;
        for (size_t i = 0; i < room; ++i) info[PCD_INFO_COPYRIGHT_TEXT + i] = fill[i % fill.size()];
    }
}

Script& script() {
    // The reference stays valid across Reset, which assigns a new value to the same object.
    return fake().script;
}

void Reset() {
    Fake& f = fake();
    f.script = Script{};
    f.calls.clear();
    f.failures.clear();
    // Drops open images without logging a PcdClose; their handles are unknown from here on.
    f.images.clear();
    f.memoryLimit = 0;
}

void FailCall(const std::string& operation, int nth, int16_t status, Work work) {
    // The nth call is counted from this setting, not from the last Reset. A negative nth is stored
    // as 0, every call, because a negative count would mean spent. Settings add up until Reset.
    fake().failures.push_back({operation, nth < 0 ? 0 : nth, status, work});
}

// This is the live log: a further call may move its elements, so references into it should not be
// kept. CallsNamed and CallNames return copies.
const std::vector<Call>& Calls() {
    return fake().calls;
}

std::vector<Call> CallsNamed(const std::string& operation) {
    std::vector<Call> out;
    for (const Call& c : fake().calls) {
        if (c.name == operation)
            out.push_back(c);
    }
    return out;
}

std::vector<std::string> CallNames() {
    std::vector<std::string> out;
    for (const Call& c : fake().calls) out.push_back(c.name);
    return out;
}

void ClearCalls() {
    // Leaves the script, the pending failures and the open images alone.
    fake().calls.clear();
}

int OpenImageCount() {
    return static_cast<int>(fake().images.size());
}

int32_t MemoryLimit() {
    return fake().memoryLimit;
}

PcdAbortProc AbortProcOf(PcdImage image) {
    const ImageState* s = Find(image);
    // Null means either an unknown handle or no callback registered.
    return s == nullptr ? nullptr : s->abortProc;
}

PcdProgressProc ProgressProcOf(PcdImage image) {
    const ImageState* s = Find(image);
    return s == nullptr ? nullptr : s->progressProc;
}

}  // namespace fakepcd

using fakepcd::AsInt;
using fakepcd::Enter;
using fakepcd::fake;
using fakepcd::Find;
using fakepcd::ImageState;
using fakepcd::Scripted;

extern "C" {

int16_t PcdOpen(const char* name, PcdImage* image) {
    // A null name is logged as empty text, since a std::string cannot be built from a null
    // pointer.
    const Scripted scripted =
        Enter("PcdOpen", {}, name == nullptr ? std::string() : std::string(name));
    if (scripted.Refused())
        return scripted.status;
    if (name == nullptr || image == nullptr)
        return PCD_ERR_ARGUMENT;
    fakepcd::Script& sc = fake().script;
    // Without a slot count there is no limit. With one slot and one image open, the next open runs
    // out of memory.
    if (sc.imageSlots && fakepcd::OpenImageCount() >= *sc.imageSlots)
        return PCD_ERR_MEMORY;
    PcdImage h = sc.nextImage++;
    // Skips 0, so no open image has that handle.
    if (h == 0)
        h = sc.nextImage++;
    ImageState st;
    // Mode and resolution are copied at opening, so later script changes do not reach this image.
    // Bounds, orientation and pixels are read from the script at each call.
    st.colorMode = sc.colorMode;
    st.resolution = sc.resolution;
    fake().images[h] = st;
    *image = h;
    return scripted.status;
}

int16_t PcdClose(PcdImage image) {
    const Scripted scripted = Enter("PcdClose", {image});
    // A refused close leaves the image open, and OpenImageCount still includes it.
    if (scripted.Refused())
        return scripted.status;
    // Closing the same handle twice gives an argument error the second time.
    if (fake().images.erase(image) == 0)
        return PCD_ERR_ARGUMENT;
    return scripted.status;
}

int16_t PcdSetMemoryLimit(int32_t bytes) {
    const Scripted scripted = Enter("PcdSetMemoryLimit", {bytes});
    if (scripted.Refused())
        return scripted.status;
    fake().memoryLimit = bytes;
    return scripted.status;
}

int16_t PcdGetMemoryUsed(int32_t* bytes) {
    const Scripted scripted = Enter("PcdGetMemoryUsed", {});
    if (scripted.Refused())
        return scripted.status;
    if (bytes == nullptr)
        return PCD_ERR_ARGUMENT;
    *bytes = fake().script.memoryUsed;
    return scripted.status;
}

int16_t PcdSetColorMode(PcdImage image, int16_t code) {
    const Scripted scripted = Enter("PcdSetColorMode", {image, code});
    if (scripted.Refused())
        return scripted.status;
    ImageState* st = Find(image);
    if (st == nullptr)
        return PCD_ERR_ARGUMENT;
    // The code is stored unchecked. It also decides the number of components and, where no pixel
    // step is set, the step.
    st->colorMode = code;
    return scripted.status;
}

int16_t PcdGetColorMode(PcdImage image, int16_t* code) {
    const Scripted scripted = Enter("PcdGetColorMode", {image});
    if (scripted.Refused())
        return scripted.status;
    ImageState* st = Find(image);
    if (st == nullptr || code == nullptr)
        return PCD_ERR_ARGUMENT;
    *code = st->colorMode;
    return scripted.status;
}

int16_t PcdSetResolution(PcdImage image, int16_t code) {
    const Scripted scripted = Enter("PcdSetResolution", {image, code});
    if (scripted.Refused())
        return scripted.status;
    ImageState* st = Find(image);
    if (st == nullptr)
        return PCD_ERR_ARGUMENT;
    st->resolution = code;
    return scripted.status;
}

int16_t PcdGetResolution(PcdImage image, int16_t* code) {
    const Scripted scripted = Enter("PcdGetResolution", {image});
    if (scripted.Refused())
        return scripted.status;
    ImageState* st = Find(image);
    if (st == nullptr || code == nullptr)
        return PCD_ERR_ARGUMENT;
    *code = st->resolution;
    return scripted.status;
}

int16_t PcdGetResolutions(PcdImage image, uint32_t* mask, uint16_t* count) {
    const Scripted scripted = Enter("PcdGetResolutions", {image});
    if (scripted.Refused())
        return scripted.status;
    if (Find(image) == nullptr || mask == nullptr)
        return PCD_ERR_ARGUMENT;
    *mask = fake().script.resolutionMask;
    // The count is optional, whereas a null mask is an argument error.
    if (count != nullptr)
        *count = fake().script.resolutionCount;
    return scripted.status;
}

int16_t PcdGetOrientation(PcdImage image, uint16_t* orientation) {
    const Scripted scripted = Enter("PcdGetOrientation", {image});
    if (scripted.Refused())
        return scripted.status;
    if (Find(image) == nullptr || orientation == nullptr)
        return PCD_ERR_ARGUMENT;
    *orientation = fake().script.orientation;
    return scripted.status;
}

int16_t PcdResetOption(PcdImage image, int16_t option) {
    const Scripted scripted = Enter("PcdResetOption", {image, option});
    if (scripted.Refused())
        return scripted.status;
    if (Find(image) == nullptr)
        return PCD_ERR_ARGUMENT;
    // No image state changes; the logged option is the only trace of the call.
    return scripted.status;
}

int16_t PcdGetBounds(PcdImage image, PcdRect* bounds) {
    const Scripted scripted = Enter("PcdGetBounds", {image});
    if (scripted.Refused())
        return scripted.status;
    if (Find(image) == nullptr || bounds == nullptr)
        return PCD_ERR_ARGUMENT;
    *bounds = fake().script.bounds;
    return scripted.status;
}

int16_t PcdSetOutputLayout(PcdImage image, int32_t componentStep, int16_t pixelStep) {
    const Scripted scripted = Enter("PcdSetOutputLayout", {image, componentStep, pixelStep});
    if (scripted.Refused())
        return scripted.status;
    ImageState* st = Find(image);
    if (st == nullptr)
        return PCD_ERR_ARGUMENT;
    st->componentStep = componentStep;
    // A pixel step of 0 brings back the default that follows the colour mode.
    st->pixelStep = pixelStep;
    return scripted.status;
}

int16_t PcdSetAbortProc(PcdImage image, PcdAbortProc proc, void* userData) {
    const Scripted scripted = Enter("PcdSetAbortProc", {image, AsInt(proc), AsInt(userData)});
    if (scripted.Refused())
        return scripted.status;
    ImageState* st = Find(image);
    if (st == nullptr)
        return PCD_ERR_ARGUMENT;
    // Replaces an earlier registration; a null proc switches the polling off.
    st->abortProc = proc;
    st->abortData = userData;
    return scripted.status;
}

int16_t PcdSetProgressProc(PcdImage image, PcdProgressProc proc, void* userData) {
    const Scripted scripted = Enter("PcdSetProgressProc", {image, AsInt(proc), AsInt(userData)});
    if (scripted.Refused())
        return scripted.status;
    ImageState* st = Find(image);
    if (st == nullptr)
        return PCD_ERR_ARGUMENT;
    st->progressProc = proc;
    st->progressData = userData;
    return scripted.status;
}

int16_t PcdGetRowBytes(PcdImage image, int16_t pixels, int32_t* rowBytes) {
    const Scripted scripted = Enter("PcdGetRowBytes", {image, pixels});
    // A scripted figure wins. Otherwise the result follows the current mode and layout, so those
    // have to be set before asking.
    if (scripted.Refused())
        return scripted.status;
    ImageState* st = Find(image);
    if (st == nullptr || rowBytes == nullptr)
        return PCD_ERR_ARGUMENT;
    const fakepcd::Script& sc = fake().script;
    *rowBytes = sc.rowBytes ? *sc.rowBytes : fakepcd::RowBytesOf(*st, pixels);
    return scripted.status;
}

int16_t PcdReadRect(PcdImage image, const PcdRect* rect, uint8_t* bottomRow, int32_t rowStep) {
    // A null rectangle is logged as zeros, so that the call can be recorded before the arguments
    // are checked.
    const PcdRect r = rect != nullptr ? *rect : PcdRect{0, 0, 0, 0};
    const Scripted scripted =
        Enter("PcdReadRect", {image, r.left, r.top, r.right, r.bottom, AsInt(bottomRow), rowStep});
    if (scripted.Refused())
        return scripted.status;
    ImageState* st = Find(image);
    const fakepcd::Script& sc = fake().script;
    const PcdRect& b = sc.bounds;
    // The rectangle must be non-empty and lie inside the bounds. With a right bound of 10, right =
    // 10 is accepted and 11 is not.
    if (st == nullptr || rect == nullptr || bottomRow == nullptr || r.left < b.left ||
        r.top < b.top || r.right > b.right || r.bottom > b.bottom || r.left >= r.right ||
        r.top >= r.bottom) {
        return PCD_ERR_ARGUMENT;
    }
    // Copies: a callback may change the registration.
    const PcdAbortProc abortProc = st->abortProc;
    void* const abortData = st->abortData;
    const PcdProgressProc progressProc = st->progressProc;
    void* const progressData = st->progressData;
    const int components = fakepcd::ComponentsOf(*st);
    const int64_t pixelStep = fakepcd::PixelStepOf(*st);
    const int64_t componentStep = st->componentStep;
    const int16_t rows = static_cast<int16_t>(r.bottom - r.top);
    const int16_t total = sc.progressTotal ? *sc.progressTotal : rows;
    for (int y = r.top; y < r.bottom; ++y) {
        // Polled before each row. Rows already written stay in the buffer, and the abort status
        // replaces a scripted one.
        if (abortProc != nullptr && abortProc(abortData) != 0)
            return PCD_ERR_ABORTED;
        // The buffer address is that of the last row. For rows 0 to 3 and a row step of 100, row 0
        // goes to offset 300 and row 3 to offset 0; a negative step reverses the direction.
        uint8_t* row = bottomRow + static_cast<int64_t>(r.bottom - 1 - y) * rowStep;
        for (int x = r.left; x < r.right; ++x) {
            for (int c = 0; c < components; ++c) {
                // Buffer offsets count from the rectangle's left edge, but the pixel source gets
                // image coordinates, so the same image point has the same value in whichever strip
                // it is read. The third pixel's second component goes to byte 2 * 3 + 1 = 7 with
                // steps 3 and 1, or to 2 + 100 = 102 with steps 1 and 100.
                row[(x - r.left) * pixelStep + c * componentStep] = sc.pixel(x, y, c);
            }
        }
        if (progressProc != nullptr) {
            // Reports rows finished within the rectangle: rows 10 to 13 give 1 to 4. A scripted
            // total changes only the second figure.
            progressProc(static_cast<int16_t>(y - r.top + 1), total, progressData);
        }
    }
    return scripted.status;
}

int16_t PcdMakePreview(PcdImage image, int32_t reserved, PcdPreview* preview) {
    const Scripted scripted = Enter("PcdMakePreview", {image, reserved});
    if (scripted.Refused())
        return scripted.status;
    if (Find(image) == nullptr || preview == nullptr)
        return PCD_ERR_ARGUMENT;
    *preview = fake().script.preview;
    return scripted.status;
}

int16_t PcdFreePreview(PcdPreview preview) {
    // Looks up nothing, so any preview value is accepted and only the scripted status matters.
    return Enter("PcdFreePreview", {preview}).status;
}

int16_t PcdGetImageInfo(PcdImage image, uint8_t* info) {
    const Scripted scripted = Enter("PcdGetImageInfo", {image});
    if (scripted.Refused())
        return scripted.status;
    if (Find(image) == nullptr || info == nullptr)
        return PCD_ERR_ARGUMENT;
    // Copies the full block size, so the caller's buffer must hold PCD_IMAGE_INFO_SIZE bytes.
    std::memcpy(info, fake().script.info.data(), PCD_IMAGE_INFO_SIZE);
    return scripted.status;
}

int16_t PcdGetVersion(uint8_t version[2]) {
    // Takes no image, so it can be called before any PcdOpen.
    const Scripted scripted = Enter("PcdGetVersion", {});
    if (scripted.Refused())
        return scripted.status;
    if (version == nullptr)
        return PCD_ERR_ARGUMENT;
    version[0] = fake().script.version[0];
    version[1] = fake().script.version[1];
    return scripted.status;
}

}  // extern "C"
