// writers.h - saving an image as TIFF (libtiff), PNG (libpng) or PNM.
//
// Gray: TIFF, PNG or PGM. RGB: TIFF, PNG or PPM. Lab: TIFF only, as CIE
// L*a*b* (photometric 8: L 0..255 = L* 0..100, a* and b* signed bytes) or
// ICC L*a*b* (photometric 9: a* and b* offset by 128, the module's bytes).
//
// A writer takes the rows top first, one at a time, so that an image whose
// strips arrive in order is saved without being held whole.
#ifndef QVHOST_WRITERS_H
#define QVHOST_WRITERS_H

#include <memory>
#include <string>

#include "cli.h"
#include "image.h"

namespace host {

// The message for a format that cannot hold the image's kind, or "" when
// it can (PNG and PNM have no L*a*b* colour type).
std::string FormatRefusal(PixelKind kind, OutputFormat format);

// The usual extension: ".tif", ".png", ".pgm" (gray PNM) or ".ppm".
std::string ExtensionFor(PixelKind kind, OutputFormat format);

// A writer of `shape` in `format` to the open file `fd` (`name` for
// messages), or null with `error` set.
std::unique_ptr<RowWriter> StartWriter(const ImageShape& shape, OutputFormat format,
                                       LabEncoding lab, int fd, const std::string& name,
                                       std::string* error);

// The message for a shape no writer takes ("" when it is 1 or 3 planes of
// at least one pixel); `name` is the file's, for the message.
std::string UnwritableShape(const ImageShape& shape, const std::string& name);

// Writes a whole image through StartWriter.
bool WriteImage(const Image& image, OutputFormat format, LabEncoding lab, int fd,
                const std::string& name, std::string* error);

// The a* and b* bytes of a CIE L*a*b* TIFF from the module's a* + 128
// bytes: the signed byte a* is a* + 128 with its top bit flipped.
inline uint8_t SignedLabByte(uint8_t offsetByte) {
    return offsetByte ^ 0x80;
}

}  // namespace host

#endif
