// preview.h - the module's thumbnail: a packed device-independent bitmap.
//
// GETPREVIEW returns a win16 global memory handle whose memory holds a
// BITMAPINFOHEADER followed by 24-bit rows (blue, green, red; each row
// padded to 4 bytes; bottom row first when the height is positive).
#ifndef QVHOST_PREVIEW_H
#define QVHOST_PREVIEW_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "image.h"

namespace host {

// Decodes a packed DIB of `size` bytes into an upright RGB image. Checks
// every field against the size before reading pixels; false with `error`
// set for anything but an uncompressed 24-bit bitmap that fits.
bool DibToImage(const uint8_t* bytes, size_t size, Image* image, std::string* error);

}  // namespace host

#endif
