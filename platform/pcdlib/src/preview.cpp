#include "preview.h"

#include <cstring>

#include "bytes.h"
#include "memory.h"
#include "pcdlib/pcdlib_status.h"

namespace pcd {
namespace {

constexpr uint32_t kInfoHeaderBytes = 40;   // BITMAPINFOHEADER
constexpr uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

struct Size {
    int width;
    int height;
};

// The stored pixel (xs, ys) that shows at upright (xu, yu) of an image
// stored w x h.
void StoredPixel(int rotation, Size stored, int xu, int yu, int* xs, int* ys) {
    switch (rotation) {
        case 1:  // turned counter-clockwise
            *xs = stored.width - 1 - yu;
            *ys = xu;
            break;
        case 2:  // half a turn
            *xs = stored.width - 1 - xu;
            *ys = stored.height - 1 - yu;
            break;
        case 3:  // turned clockwise
            *xs = yu;
            *ys = stored.height - 1 - xu;
            break;
        default:
            *xs = xu;
            *ys = yu;
            break;
    }
}

// The header, little-endian: a positive height means bottom-up.
void PutInfoHeader(uint8_t* dib, Size upright, uint32_t rowBytes) {
    StoreLE32(dib + 0, kInfoHeaderBytes);
    StoreLE32(dib + 4, static_cast<uint32_t>(upright.width));
    StoreLE32(dib + 8, static_cast<uint32_t>(upright.height));
    StoreLE16(dib + 12, 1);   // planes
    StoreLE16(dib + 14, 24);  // bits per pixel
    StoreLE32(dib + 16, 0);   // BI_RGB
    StoreLE32(dib + 20, rowBytes * static_cast<uint32_t>(upright.height));
    StoreLE32(dib + 24, kPixelsPerMetre);
    StoreLE32(dib + 28, kPixelsPerMetre);
    StoreLE32(dib + 32, 0);  // colours used
    StoreLE32(dib + 36, 0);  // colours important
}

// The rows of the bitmap from the stored pixels (rows top first, packed).
void PutUprightRows(const uint8_t* stored, Size size, int rotation, Size upright, uint32_t rowBytes,
                    uint8_t* pixels) {
    for (int yu = 0; yu < upright.height; ++yu) {
        uint8_t* row = pixels + static_cast<size_t>(upright.height - 1 - yu) * rowBytes;
        for (int xu = 0; xu < upright.width; ++xu) {
            int xs, ys;
            StoredPixel(rotation, size, xu, yu, &xs, &ys);
            std::memcpy(row + xu * 3, stored + (static_cast<size_t>(ys) * size.width + xs) * 3, 3);
        }
    }
}

// req.level of `image` whole in packed blue, green, red rows, top first.
int16_t ReadStored(ImageFile* image, RectRequest req, Size size, Buffer<uint8_t>* stored) {
    if (!stored->Reset(static_cast<size_t>(size.width) * size.height * 3))
        return PCD_ERR_MEMORY;
    req.colour = PCD_RGB;
    req.rect = PcdRect{0, 0, static_cast<int16_t>(size.width), static_cast<int16_t>(size.height)};
    req.bottomRow = stored->data() + static_cast<size_t>(size.height - 1) * size.width * 3;
    req.rowStep = -size.width * 3;
    req.componentStep = 1;
    req.pixelStep = 3;
    return image->Read(req);
}

}  // namespace

int16_t MakePreviewBitmap(ImageFile* image, RectRequest req, HGLOBAL* bitmap) {
    const Size size{kLevelWidth[req.level], kLevelHeight[req.level]};
    Buffer<uint8_t> stored;
    const int16_t st = ReadStored(image, req, size, &stored);
    if (st != PCD_OK)
        return st;
    const int rotation = image->Rotation();
    const bool quarter = (rotation & 1) != 0;
    const Size upright = quarter ? Size{size.height, size.width} : size;
    const uint32_t rowBytes = (static_cast<uint32_t>(upright.width) * 3 + 3) & ~3u;
    HGLOBAL mem =
        GlobalAlloc(GHND, kInfoHeaderBytes + rowBytes * static_cast<uint32_t>(upright.height));
    if (mem == 0)
        return PCD_ERR_MEMORY;
    auto* dib = static_cast<uint8_t*>(GlobalLock(mem));
    if (dib == nullptr) {
        GlobalFree(mem);
        return PCD_ERR_MEMORY;
    }
    PutInfoHeader(dib, upright, rowBytes);
    PutUprightRows(stored.data(), size, rotation, upright, rowBytes, dib + kInfoHeaderBytes);
    GlobalUnlock(mem);
    *bitmap = mem;
    return PCD_OK;
}

}  // namespace pcd
