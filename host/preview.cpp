// Packed DIBs.
#include "preview.h"

namespace host {
namespace {

uint32_t U32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
int32_t I32(const uint8_t* p) {
    return static_cast<int32_t>(U32(p));
}
uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;

}  // namespace

bool DibToImage(const uint8_t* bytes, size_t size, Image* image, std::string* error) {
    if (bytes == nullptr || size < kInfoHeaderSize) {
        *error = "the preview is too short for a bitmap header";
        return false;
    }
    const uint32_t headerSize = U32(bytes);
    const int32_t width = I32(bytes + 4);
    const int32_t height = I32(bytes + 8);
    const uint16_t planes = U16(bytes + 12);
    const uint16_t bitCount = U16(bytes + 14);
    const uint32_t compression = U32(bytes + 16);
    const uint32_t colorsUsed = U32(bytes + 32);
    if (headerSize < kInfoHeaderSize || headerSize > size) {
        *error = "the preview's bitmap header has size " + std::to_string(headerSize);
        return false;
    }
    if (planes != 1 || bitCount != 24 || compression != kBiRgb) {
        *error = "the preview is not an uncompressed 24-bit bitmap (" + std::to_string(bitCount) +
                 " bits, compression " + std::to_string(compression) + ")";
        return false;
    }
    const int64_t rows = height < 0 ? -static_cast<int64_t>(height) : height;
    if (width <= 0 || rows <= 0 || width > 65535 || rows > 65535) {
        *error =
            "the preview has a size of " + std::to_string(width) + " x " + std::to_string(height);
        return false;
    }
    const uint64_t offset = static_cast<uint64_t>(headerSize) + 4ull * colorsUsed;
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~3ull;
    if (offset + stride * static_cast<uint64_t>(rows) > size) {
        *error = "the preview's pixels run past its " + std::to_string(size) + " bytes";
        return false;
    }
    image->kind = PixelKind::Rgb;
    image->rows = static_cast<int>(rows);
    image->columns = width;
    image->planes = 3;
    image->pixels.assign(static_cast<size_t>(rows) * width * 3, 0);
    for (int y = 0; y < image->rows; ++y) {
        const int64_t stored = height > 0 ? rows - 1 - y : y;
        const uint8_t* s = bytes + offset + stride * static_cast<uint64_t>(stored);
        uint8_t* t = image->Row(y);
        for (int x = 0; x < width; ++x) {
            t[3 * x] = s[3 * x + 2];
            t[3 * x + 1] = s[3 * x + 1];
            t[3 * x + 2] = s[3 * x];
        }
    }
    image->pixelsCopied = rows * width;
    return true;
}

}  // namespace host
