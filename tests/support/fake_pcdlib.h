// fake_pcdlib.h - a scriptable stand-in for the Photo CD access library.
//
// Unit tests of the module link this library instead of libPCDLIB. It
// defines every operation of pcdlib/pcdlib.h under its name with C linkage,
// answers from a Script that the test sets up, and records every call with
// its arguments.
//
// Behaviour of the operations (as far as the Script does not change it):
// - A status scripted for a call (FailCall) is returned at once: the call is
//   recorded but has no other effect and writes none of its out arguments.
//   Scripted with Work::Done, the call does all it would do (out arguments
//   written) and then answers the scripted status.
// - PcdOpen gives the handle script().nextImage (then increments it); every
//   operation on a handle that is not open answers PCD_ERR_ARGUMENT. With
//   script().imageSlots set, PcdOpen answers PCD_ERR_MEMORY while that many
//   images are open, as the real library does when its slots are used up.
// - PcdSetColorMode / PcdSetResolution accept any code and make it current;
//   PcdGetColorMode / PcdGetResolution answer the current one.
// - PcdGetBounds answers script().bounds, whatever the resolution.
// - PcdGetRowBytes answers script().rowBytes when set, else pixels times the
//   pixel step of the output layout (1 in gray, 3 otherwise until the layout
//   is set), or more when the last pixel's components reach further, as the
//   library's figure is.
// - PcdReadRect checks that the rectangle is non-empty and inside the bounds
//   and the address non-null (else PCD_ERR_ARGUMENT). Then for each row of
//   the rectangle, top to bottom: the abort procedure (if any) is asked, and
//   a nonzero answer ends the read with PCD_ERR_ABORTED; the row is written
//   (library row y at bottomRow + (bottom - 1 - y) * rowStep, component c of
//   column x at (x - left) * pixelStep + c * componentStep, its value
//   script().pixel(x, y, c)); the progress procedure (if any) is told
//   (rows written, script().progressTotal or the rectangle's rows).
//   Components per pixel: 1 in gray (code 0), 3 otherwise, in the stored
//   byte order of the code (YCC: Y, C1, C2; RGB: blue, green, red).
// - PcdMakePreview writes script().preview; PcdGetImageInfo copies
//   script().info; PcdGetVersion script().version; PcdGetMemoryUsed
//   script().memoryUsed; PcdGetResolutions script().resolutionMask and
//   script().resolutionCount; PcdGetOrientation script().orientation.
#ifndef ZUZ_TESTS_SUPPORT_FAKE_PCDLIB_H
#define ZUZ_TESTS_SUPPORT_FAKE_PCDLIB_H

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pcdlib/pcdlib.h"

namespace fakepcd {

// One call of a library operation: its name ("PcdOpen", "PcdReadRect", ...),
// its integer arguments in order (pointers by value, the addresses of out
// arguments left out, a rectangle as left, top, right, bottom), and the text
// of a name argument (PcdOpen).
//
// Arguments recorded per operation:
//   PcdOpen            text = name
//   PcdClose           image
//   PcdSetMemoryLimit  bytes
//   PcdGetMemoryUsed   -
//   PcdSetColorMode    image, code          PcdGetColorMode   image
//   PcdSetResolution   image, code          PcdGetResolution  image
//   PcdGetResolutions  image                PcdGetOrientation image
//   PcdResetOption     image, option        PcdGetBounds      image
//   PcdSetOutputLayout image, componentStep, pixelStep
//   PcdSetAbortProc    image, proc, userData
//   PcdSetProgressProc image, proc, userData
//   PcdGetRowBytes     image, pixels
//   PcdReadRect        image, left, top, right, bottom, bottomRow, rowStep
//   PcdMakePreview     image, reserved      PcdFreePreview    preview
//   PcdGetImageInfo    image                PcdGetVersion     -
struct Call {
    std::string name;
    std::vector<int64_t> args;
    std::string text;
    bool operator==(const Call&) const = default;
};

// Pixel value at library column x, row y, component c (stored layout).
using PixelGenerator = std::function<uint8_t(int column, int row, int component)>;

// The default generator: a value that differs between neighbouring columns,
// rows and components.
uint8_t DefaultPixel(int column, int row, int component);

struct Script {
    PcdImage nextImage = 0x2A;       // handle the next PcdOpen gives
    PcdRect bounds{0, 0, 192, 128};  // left, top, right, bottom
    uint32_t resolutionMask = 0x3E;  // bits 1..5
    uint16_t resolutionCount = 5;
    int16_t colorMode = PCD_RGB;                      // current code after open
    int16_t resolution = PCD_RES_BASE;                // current code after open
    uint16_t orientation = 0;                         // any value, also above 7
    int32_t memoryUsed = 0;                           // PcdGetMemoryUsed's answer
    std::optional<int> imageSlots;                    // images open at most (unset: no limit)
    std::optional<int32_t> rowBytes;                  // PcdGetRowBytes' answer when set
    PixelGenerator pixel = DefaultPixel;              // pixels PcdReadRect writes
    std::optional<int16_t> progressTotal;             // total told to the progress procedure
    PcdPreview preview = 0x0BEE;                      // handle PcdMakePreview writes
    uint8_t version[2] = {3, 1};                      // major, minor
    std::array<uint8_t, PCD_IMAGE_INFO_SIZE> info{};  // PcdGetImageInfo's record

    // Sets bounds to (0, 0, columns, rows).
    void SetSize(int16_t columns, int16_t rows);
    // Byte 324 = 1 and the text from byte 325. With `terminated` false every
    // byte from 325 to the record's end holds a character (text repeated),
    // so the record has no terminating zero.
    void SetCopyright(const std::string& text, bool terminated = true);
};

// The script of the current test (reset by Reset()).
Script& script();

// Forgets the script, every failure setting, the open images and the
// recorded calls.
void Reset();

// Whether a call with a scripted status does its work first.
enum class Work { Skipped, Done };

// The nth call of `operation` from now (1 = the next, counting calls of that
// operation only) returns `status`; nth 0 = every call from now on. Several
// settings may be made for the same operation.
void FailCall(const std::string& operation, int nth, int16_t status, Work work = Work::Skipped);

const std::vector<Call>& Calls();
std::vector<Call> CallsNamed(const std::string& operation);
// The names of every recorded call, in order.
std::vector<std::string> CallNames();
void ClearCalls();

// Images opened and not yet closed.
int OpenImageCount();
// The argument of the last PcdSetMemoryLimit (0 before any).
int32_t MemoryLimit();
// The procedures currently registered on an open image (null when none or
// when the image is not open).
PcdAbortProc AbortProcOf(PcdImage image);
PcdProgressProc ProgressProcOf(PcdImage image);

}  // namespace fakepcd

#endif
