// api.cpp - the exported operations of libPCDLIB over pcd::Image.
#include <errno.h>

#include <cstring>

#include "bytes.h"
#include "decoder.h"
#include "internal.h"
#include "pcdlib/pcdlib.h"
#include "win16/win16.h"
#include "source.h"

namespace {

using pcd::Image;

constexpr int kSlots = 64;
constexpr uint8_t kVersionMajor = 2;
constexpr uint8_t kVersionMinor = 1;

struct OpenImage {
    Image* image = nullptr;
    uint16_t generation = 0;
    int16_t colour = PCD_RGB;
    int16_t resolution = PCD_RES_BASE;
    int32_t componentStep = 1;
    int16_t pixelStep = 0;  // 0: the colour code's natural step
    PcdAbortProc abortProc = nullptr;
    void* abortData = nullptr;
    PcdProgressProc progressProc = nullptr;
    void* progressData = nullptr;
};

OpenImage g_images[kSlots];
uint16_t g_generation = 0;
PcdPreview g_previews[kSlots];

OpenImage* Find(PcdImage handle) {
    if (handle == 0)
        return nullptr;
    const int slot = handle % kSlots;
    OpenImage& o = g_images[slot];
    if (o.image == nullptr || o.generation != handle / kSlots)
        return nullptr;
    return &o;
}

int LevelOf(const OpenImage& o) {
    return o.resolution == PCD_RES_PREVIEW ? 1 : o.resolution;
}

int ComponentsOf(const OpenImage& o) {
    return o.colour == PCD_GRAY ? 1 : 3;
}

int32_t PixelStepOf(const OpenImage& o) {
    return o.pixelStep != 0 ? o.pixelStep : ComponentsOf(o);
}

void TrimAll() {
    for (OpenImage& o : g_images) {
        if (o.image != nullptr && pcd::BytesInUse() > pcd::MemoryLimit())
            o.image->DropFullPlanes();
    }
}

// Copies a header field as it is stored.
void CopyField(uint8_t* dst, const uint8_t* src, int n) {
    std::memcpy(dst, src, n);
}

int FreeSlot() {
    for (int i = 0; i < kSlots; ++i)
        if (g_images[i].image == nullptr)
            return i;
    return -1;
}

// Opens an image over `source` (owned from here on) in a free slot.
int16_t Register(pcd::Source* source, PcdImage* image) {
    const int slot = FreeSlot();
    if (slot < 0) {
        source->Destroy();
        return PCD_ERR_MEMORY;
    }
    Image* im = nullptr;
    int16_t st = Image::Open(source, &im);
    if (st != PCD_OK)
        return st;
    // Generations 1 to 1023 keep handles nonzero and within 16 bits, and a
    // closed handle stays invalid for a long while.
    g_generation = static_cast<uint16_t>(g_generation % 1023 + 1);
    OpenImage& o = g_images[slot];
    o = OpenImage{};
    o.image = im;
    o.generation = g_generation;
    *image = static_cast<PcdImage>(g_generation * kSlots + slot);
    return PCD_OK;
}

}  // namespace

namespace pcd {

int16_t OpenMemoryImage(const uint8_t* data, size_t bytes, PcdImage* image) {
    if (image == nullptr)
        return PCD_ERR_ARGUMENT;
    *image = 0;
    if (data == nullptr && bytes != 0)
        return PCD_ERR_ARGUMENT;
    MemorySource* source = NewMemorySource(data, bytes);
    if (source == nullptr)
        return PCD_ERR_MEMORY;
    return Register(source, image);
}

}  // namespace pcd

extern "C" {

int16_t PcdOpen(const char* name, PcdImage* image) {
    if (image != nullptr)
        *image = 0;
    if (name == nullptr || image == nullptr || strnlen(name, 256) > 255)
        return PCD_ERR_ARGUMENT;
    if (FreeSlot() < 0)
        return PCD_ERR_MEMORY;
    errno = 0;
    pcd::FileSource* source = pcd::FileSource::Open(name);
    if (source == nullptr)
        return errno == ENOMEM ? PCD_ERR_MEMORY : PCD_ERR_OPEN;
    return Register(source, image);
}

int16_t PcdClose(PcdImage image) {
    OpenImage* o = Find(image);
    if (o == nullptr)
        return PCD_ERR_ARGUMENT;
    Image::Close(o->image);
    *o = OpenImage{};
    return PCD_OK;
}

int16_t PcdSetMemoryLimit(int32_t bytes) {
    if (bytes < 0)
        return PCD_ERR_ARGUMENT;
    pcd::SetMemoryLimit(bytes);
    TrimAll();
    return PCD_OK;
}

int16_t PcdGetMemoryUsed(int32_t* bytes) {
    if (bytes == nullptr)
        return PCD_ERR_ARGUMENT;
    const int64_t used = pcd::BytesInUse();
    *bytes = used > INT32_MAX ? INT32_MAX : static_cast<int32_t>(used);
    return PCD_OK;
}

int16_t PcdSetColorMode(PcdImage image, int16_t code) {
    OpenImage* o = Find(image);
    if (o == nullptr || code < PCD_GRAY || code > PCD_PREVIEW)
        return PCD_ERR_ARGUMENT;
    o->colour = code;
    return PCD_OK;
}

int16_t PcdGetColorMode(PcdImage image, int16_t* code) {
    OpenImage* o = Find(image);
    if (o == nullptr || code == nullptr)
        return PCD_ERR_ARGUMENT;
    *code = o->colour;
    return PCD_OK;
}

int16_t PcdSetResolution(PcdImage image, int16_t code) {
    OpenImage* o = Find(image);
    if (o == nullptr || code < PCD_RES_PREVIEW || code > PCD_RES_16BASE)
        return PCD_ERR_ARGUMENT;
    const int level = code == PCD_RES_PREVIEW ? 1 : code;
    if ((o->image->LevelMask() & (1u << level)) == 0)
        return PCD_ERR_ARGUMENT;
    o->resolution = code;
    return PCD_OK;
}

int16_t PcdGetResolution(PcdImage image, int16_t* code) {
    OpenImage* o = Find(image);
    if (o == nullptr || code == nullptr)
        return PCD_ERR_ARGUMENT;
    *code = o->resolution;
    return PCD_OK;
}

int16_t PcdGetResolutions(PcdImage image, uint32_t* mask, uint16_t* count) {
    OpenImage* o = Find(image);
    if (o == nullptr || mask == nullptr)
        return PCD_ERR_ARGUMENT;
    const uint32_t m = o->image->LevelMask();
    *mask = m;
    if (count != nullptr) {
        uint16_t n = 0;
        for (int level = 1; level <= 5; ++level) n = static_cast<uint16_t>(n + ((m >> level) & 1));
        *count = n;
    }
    return PCD_OK;
}

int16_t PcdGetOrientation(PcdImage image, uint16_t* orientation) {
    static const uint16_t kFromRotation[4] = {0, 4, 3, 7};
    OpenImage* o = Find(image);
    if (o == nullptr || orientation == nullptr)
        return PCD_ERR_ARGUMENT;
    *orientation = kFromRotation[o->image->Rotation()];
    return PCD_OK;
}

int16_t PcdResetOption(PcdImage image, int16_t option) {
    OpenImage* o = Find(image);
    if (o == nullptr || option != 0)
        return PCD_ERR_ARGUMENT;
    return PCD_OK;
}

int16_t PcdGetBounds(PcdImage image, PcdRect* bounds) {
    OpenImage* o = Find(image);
    if (o == nullptr || bounds == nullptr)
        return PCD_ERR_ARGUMENT;
    const int level = LevelOf(*o);
    *bounds = PcdRect{0, 0, static_cast<int16_t>(pcd::kLevelWidth[level]),
                      static_cast<int16_t>(pcd::kLevelHeight[level])};
    return PCD_OK;
}

int16_t PcdSetOutputLayout(PcdImage image, int32_t componentStep, int16_t pixelStep) {
    OpenImage* o = Find(image);
    if (o == nullptr || componentStep < 1 || pixelStep < 1)
        return PCD_ERR_ARGUMENT;
    o->componentStep = componentStep;
    o->pixelStep = pixelStep;
    return PCD_OK;
}

int16_t PcdSetAbortProc(PcdImage image, PcdAbortProc proc, void* userData) {
    OpenImage* o = Find(image);
    if (o == nullptr)
        return PCD_ERR_ARGUMENT;
    o->abortProc = proc;
    o->abortData = userData;
    return PCD_OK;
}

int16_t PcdSetProgressProc(PcdImage image, PcdProgressProc proc, void* userData) {
    OpenImage* o = Find(image);
    if (o == nullptr)
        return PCD_ERR_ARGUMENT;
    o->progressProc = proc;
    o->progressData = userData;
    return PCD_OK;
}

int16_t PcdGetRowBytes(PcdImage image, int16_t pixels, int32_t* rowBytes) {
    OpenImage* o = Find(image);
    if (o == nullptr || rowBytes == nullptr || pixels < 0)
        return PCD_ERR_ARGUMENT;
    const int64_t ps = PixelStepOf(*o);
    int64_t bytes = pixels * ps;
    if (pixels > 0) {
        const int64_t extent =
            (pixels - 1) * ps + (ComponentsOf(*o) - 1) * int64_t{o->componentStep} + 1;
        if (extent > bytes)
            bytes = extent;
    }
    *rowBytes = bytes > INT32_MAX ? INT32_MAX : static_cast<int32_t>(bytes);
    return PCD_OK;
}

int16_t PcdReadRect(PcdImage image, const PcdRect* rect, uint8_t* bottomRow, int32_t rowStep) {
    OpenImage* o = Find(image);
    if (o == nullptr || rect == nullptr || bottomRow == nullptr)
        return PCD_ERR_ARGUMENT;
    const int level = LevelOf(*o);
    const PcdRect r = *rect;
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
        r.right > pcd::kLevelWidth[level] || r.bottom > pcd::kLevelHeight[level])
        return PCD_ERR_ARGUMENT;
    pcd::ReadRequest req;
    req.level = level;
    req.colour = o->colour;
    req.rect = r;
    req.bottomRow = bottomRow;
    req.rowStep = rowStep;
    req.componentStep = o->componentStep;
    req.pixelStep = PixelStepOf(*o);
    req.abortProc = o->abortProc;
    req.abortData = o->abortData;
    req.progressProc = o->progressProc;
    req.progressData = o->progressData;
    return o->image->Read(req);
}

int16_t PcdMakePreview(PcdImage image, int32_t reserved, PcdPreview* preview) {
    (void)reserved;
    OpenImage* o = Find(image);
    if (o == nullptr || preview == nullptr)
        return PCD_ERR_ARGUMENT;
    *preview = 0;
    int slot = -1;
    for (int i = 0; i < kSlots; ++i) {
        if (g_previews[i] == 0) {
            slot = i;
            break;
        }
    }
    if (slot < 0)
        return PCD_ERR_MEMORY;
    const int level = LevelOf(*o);
    const int w = pcd::kLevelWidth[level];
    const int h = pcd::kLevelHeight[level];
    pcd::Buffer<uint8_t> stored;
    if (!stored.Reset(static_cast<size_t>(w) * h * 3))
        return PCD_ERR_MEMORY;
    pcd::ReadRequest req;
    req.level = level;
    req.colour = PCD_RGB;
    req.rect = PcdRect{0, 0, static_cast<int16_t>(w), static_cast<int16_t>(h)};
    req.bottomRow = stored.data() + static_cast<size_t>(h - 1) * w * 3;
    req.rowStep = -w * 3;
    req.componentStep = 1;
    req.pixelStep = 3;
    req.abortProc = o->abortProc;
    req.abortData = o->abortData;
    req.progressProc = o->progressProc;
    req.progressData = o->progressData;
    int16_t st = o->image->Read(req);
    if (st != PCD_OK)
        return st;

    // Upright size and the stored pixel of each upright one.
    const int rotation = o->image->Rotation();
    const bool quarter = (rotation & 1) != 0;
    const int uw = quarter ? h : w;
    const int uh = quarter ? w : h;
    const uint32_t rowBytes = (static_cast<uint32_t>(uw) * 3 + 3) & ~3u;
    const uint32_t total = 40 + rowBytes * static_cast<uint32_t>(uh);
    HGLOBAL mem = GlobalAlloc(GHND, total);
    if (mem == 0)
        return PCD_ERR_MEMORY;
    auto* dib = static_cast<uint8_t*>(GlobalLock(mem));
    if (dib == nullptr) {
        GlobalFree(mem);
        return PCD_ERR_MEMORY;
    }
    // BITMAPINFOHEADER, little-endian: a positive height means bottom-up.
    pcd::StoreLE32(dib + 0, 40);
    pcd::StoreLE32(dib + 4, static_cast<uint32_t>(uw));
    pcd::StoreLE32(dib + 8, static_cast<uint32_t>(uh));
    pcd::StoreLE16(dib + 12, 1);
    pcd::StoreLE16(dib + 14, 24);
    pcd::StoreLE32(dib + 16, 0);  // BI_RGB
    pcd::StoreLE32(dib + 20, rowBytes * static_cast<uint32_t>(uh));
    pcd::StoreLE32(dib + 24, 2835);  // 72 dots per inch
    pcd::StoreLE32(dib + 28, 2835);
    pcd::StoreLE32(dib + 32, 0);
    pcd::StoreLE32(dib + 36, 0);
    for (int yu = 0; yu < uh; ++yu) {
        uint8_t* row = dib + 40 + static_cast<size_t>(uh - 1 - yu) * rowBytes;
        for (int xu = 0; xu < uw; ++xu) {
            int xs, ys;
            switch (rotation) {
                case 1:
                    xs = w - 1 - yu;
                    ys = xu;
                    break;  // turned counter-clockwise
                case 2:
                    xs = w - 1 - xu;
                    ys = h - 1 - yu;
                    break;  // half a turn
                case 3:
                    xs = yu;
                    ys = h - 1 - xu;
                    break;  // turned clockwise
                default:
                    xs = xu;
                    ys = yu;
                    break;
            }
            std::memcpy(row + xu * 3, stored.data() + (static_cast<size_t>(ys) * w + xs) * 3, 3);
        }
    }
    GlobalUnlock(mem);
    g_previews[slot] = mem;
    *preview = mem;
    return PCD_OK;
}

int16_t PcdFreePreview(PcdPreview preview) {
    if (preview == 0)
        return PCD_ERR_ARGUMENT;
    for (PcdPreview& p : g_previews) {
        if (p == preview) {
            p = 0;
            return GlobalFree(preview) == 0 ? PCD_OK : PCD_ERR_ARGUMENT;
        }
    }
    return PCD_ERR_ARGUMENT;
}

int16_t PcdGetImageInfo(PcdImage image, uint8_t* info) {
    OpenImage* o = Find(image);
    if (o == nullptr || info == nullptr)
        return PCD_ERR_ARGUMENT;
    const uint8_t* h = o->image->Header();
    std::memset(info, 0, PCD_IMAGE_INFO_SIZE);
    info[0] = h[pcd::kFieldVersion];
    info[1] = h[pcd::kFieldVersion + 1];
    info[2] = h[pcd::kFieldRelease];
    info[3] = h[pcd::kFieldRelease + 1];
    info[4] = h[pcd::kFieldMagnification];
    info[5] = h[pcd::kFieldMagnification + 1];
    pcd::StoreLE32(info + 6, pcd::ReadU32(h + pcd::kFieldScanTime));
    pcd::StoreLE32(info + 10, pcd::ReadU32(h + pcd::kFieldModTime));
    info[14] = h[pcd::kFieldMedium];
    CopyField(info + 15, h + pcd::kFieldProduct, 20);
    CopyField(info + 35, h + pcd::kFieldVendor, 20);
    CopyField(info + 55, h + pcd::kFieldScanner, 16);
    CopyField(info + 71, h + pcd::kFieldFirmware, 4);
    CopyField(info + 75, h + pcd::kFieldFirmwareDate, 8);
    CopyField(info + 83, h + pcd::kFieldSerial, 20);
    info[103] = h[pcd::kFieldPixelSize];
    info[104] = h[pcd::kFieldPixelSize + 1];
    CopyField(info + 105, h + pcd::kFieldWorkstation, 20);
    info[125] = h[pcd::kFieldCharSet];
    CopyField(info + 126, h + pcd::kFieldEscape, 32);
    CopyField(info + 158, h + pcd::kFieldFinisher, 60);
    pcd::StoreLE16(info + 218, pcd::ReadU16(h + pcd::kFieldFilmTerm));
    info[220] = static_cast<uint8_t>(o->image->Rotation());
    uint32_t mask = o->image->LevelMask();
    int highest = 0;
    for (int level = 1; level <= 5; ++level)
        if (mask & (1u << level))
            highest = level;
    info[221] = static_cast<uint8_t>(highest);
    info[222] = h[pcd::kFieldAttributes];
    info[223] = h[pcd::kFieldCopyrightStatus];
    CopyField(info + 224, h + pcd::kFieldCopyrightFile, 12);
    info[236] = std::memcmp(h + pcd::kFieldSba, "SBA", 3) == 0 ? 1 : 0;
    pcd::StoreLE16(info + 237, pcd::ReadU16(h + pcd::kFieldSbaRevision));
    info[239] = h[pcd::kFieldSbaCommand];
    pcd::StoreLE32(info + 240,
                   static_cast<uint32_t>(o->image->FileSize() > UINT32_MAX ? UINT32_MAX
                                                                           : o->image->FileSize()));

    // Copyright: status 0x01 with a file name gives the name as the text.
    const uint8_t* name = h + pcd::kFieldCopyrightFile;
    int n = 0;
    while (n < 12 && name[n] != 0) ++n;
    while (n > 0 && name[n - 1] == ' ') --n;
    if (h[pcd::kFieldCopyrightStatus] == 0x01 && n > 0) {
        info[PCD_INFO_COPYRIGHT_FLAG] = 1;
        std::memcpy(info + PCD_INFO_COPYRIGHT_TEXT, name, n);
        info[PCD_INFO_COPYRIGHT_TEXT + n] = 0;
    }
    return PCD_OK;
}

int16_t PcdGetVersion(uint8_t version[2]) {
    if (version == nullptr)
        return PCD_ERR_ARGUMENT;
    version[0] = kVersionMajor;
    version[1] = kVersionMinor;
    return PCD_OK;
}

}  // extern "C"
