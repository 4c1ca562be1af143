// strip_copy.h - the pixel copy from a module's strip into a host image.
//
// The two layouts the module delivers are copied at the speed of memory:
// strips whose host rows lie along the buffer's rows (pixels next to each
// other, forwards or backwards) are copied row by row, and strips whose
// host rows run across the buffer's rows (turned images) column by column;
// in both the planes are reordered 16 pixels at a time with byte shuffles
// where the processor has them. Any other addressing takes a plain loop.
#ifndef QVHOST_STRIP_COPY_H
#define QVHOST_STRIP_COPY_H

#include <cstddef>
#include <cstdint>

namespace host {

// A strip's addressing as the copy needs it, already checked against its
// buffer: pixel (y, x) of the strip at source + y * rowStep + x *
// columnStep, its plane k at + offsets[k].
struct StripWalk {
    const uint8_t* source = nullptr;
    ptrdiff_t rowStep = 0;
    ptrdiff_t columnStep = 0;
    int offsets[3] = {0, 0, 0};
    int planes = 1;  // 1 or 3
    int rows = 0;
    int columns = 0;
};

// Copies the strip's rows x columns pixels to `target`: strip row y at
// target + y * targetRowBytes, planes interleaved in host order.
void CopyPixels(const StripWalk& walk, uint8_t* target, size_t targetRowBytes);

// The plane reordering CopyPixels uses: byte shuffles (where the processor
// has them) or a table walked byte by byte. Both give the same bytes; tests
// run each.
enum class ShuffleKernel { Scalar, Vector };
bool VectorKernelAvailable();
// Selects the kernel from now on; Vector without VectorKernelAvailable()
// keeps Scalar.
void UseShuffleKernel(ShuffleKernel kernel);

}  // namespace host

#endif
