// api.cpp - the exported operations of libPCDLIB over pcd::ImageFile: the
// handle table and each image's settings.
#include <errno.h>

#include <cstring>

#include "image_file.h"
#include "image_info.h"
#include "internal.h"
#include "pcdlib/pcdlib.h"
#include "preview.h"
#include "settings.h"
#include "source.h"
#include "win16/win16.h"

namespace {

using pcd::ImageFile;

// The slot count is also the base of the handle arithmetic: a handle is generation * 64 + slot, so
// the largest is 1023 * 64 + 63 = 65535. More slots would need a lower generation limit in
// Register.
constexpr int kSlots = 64;
constexpr uint8_t kVersionMajor = 2;
constexpr uint8_t kVersionMinor = 1;

// An open image in the handle table, and its settings.
struct ImageSlot {
    ImageFile* image = nullptr;
    // Must equal the upper part of a handle for Find to accept it; this tells a handle of a closed
    // image from one of the image now in the same slot.
    uint16_t generation = 0;
    int16_t colour = PCD_RGB;
    // Kept as the caller's code and not as a level, so that PcdGetResolution gives back
    // PCD_RES_PREVIEW and not the level it reads.
    int16_t resolution = PCD_RES_BASE;
    int32_t componentStep = 1;
    int16_t pixelStep = 0;  // 0: the colour code's natural step
    PcdAbortProc abortProc = nullptr;
    void* abortData = nullptr;
    PcdProgressProc progressProc = nullptr;
    void* progressData = nullptr;
};

ImageSlot g_images[kSlots];
// The damage counts of the image closed last (PcdGetDamage of image 0).
uint16_t g_closedDamage[pcd::kHighestLevel + 1] = {};
uint16_t g_generation = 0;
PcdPreview g_previews[kSlots];

// Splits a handle back into slot and generation: 130 is slot 2, generation 2. The result is null
// for 0, for a free slot and for an outdated generation; the exported functions refuse that,
// except that PcdGetDamage accepts 0.
ImageSlot* Find(PcdImage handle) {
    if (handle == 0)
        return nullptr;
    const int slot = handle % kSlots;
    ImageSlot& o = g_images[slot];
    if (o.image == nullptr || o.generation != handle / kSlots)
        return nullptr;
    return &o;
}

// The preview resolution reads BASE/16.
int LevelOfResolution(int16_t code) {
    return code == PCD_RES_PREVIEW ? pcd::kLowestLevel : code;
}

int LevelOf(const ImageSlot& o) {
    return LevelOfResolution(o.resolution);
}

int ComponentsOf(const ImageSlot& o) {
    return o.colour == PCD_GRAY ? 1 : 3;
}

int32_t PixelStepOf(const ImageSlot& o) {
    // A step the caller has set wins. Otherwise pixels are packed, 1 byte apart for PCD_GRAY and 3
    // for the other modes, and the step follows later changes of colour.
    return o.pixelStep != 0 ? o.pixelStep : ComponentsOf(o);
}

// A read of the image's resolution with its colour, layout and callbacks.
pcd::RectRequest RequestOf(const ImageSlot& o) {
    pcd::RectRequest req;
    req.level = LevelOf(o);
    req.colour = o.colour;
    req.componentStep = o.componentStep;
    req.pixelStep = PixelStepOf(o);
    req.abortProc = o.abortProc;
    req.abortData = o.abortData;
    req.progressProc = o.progressProc;
    req.progressData = o.progressData;
    return req;
}

uint16_t DamageOf(const ImageFile& image, int level) {
    return static_cast<uint16_t>(image.Damaged(level));
}

// Usage is measured again before each open image, so dropping stops once it is within the limit
// and images in higher slots may keep their planes. If dropping does not free enough, usage stays
// above the limit and no error is given.
void TrimAll() {
    for (ImageSlot& o : g_images) {
        if (o.image != nullptr && pcd::BytesInUse() > pcd::MemoryLimit())
            o.image->DropFullPlanes();
    }
}

int FreeSlot() {
    for (int i = 0; i < kSlots; ++i)
        if (g_images[i].image == nullptr)
            return i;
    return -1;
}

int FreePreviewSlot() {
    for (int i = 0; i < kSlots; ++i)
        if (g_previews[i] == 0)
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
    ImageFile* im = nullptr;
    // The generation and the slot are changed only after this succeeds, so a failed open uses up
    // neither.
    int16_t st = ImageFile::Open(source, &im);
    if (st != PCD_OK)
        return st;
    // Generations 1 to 1023 keep handles nonzero and within 16 bits, and a
    // closed handle stays invalid for a long while.
    g_generation = static_cast<uint16_t>(g_generation % 1023 + 1);
    ImageSlot& o = g_images[slot];
    o = ImageSlot{};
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
    // strnlen looks at no more than 256 bytes, so a name without an end is not read further. A
    // name of 255 characters passes, one of 256 is refused.
    if (name == nullptr || image == nullptr || strnlen(name, 256) > 255)
        return PCD_ERR_ARGUMENT;
    // Asked before the file is touched, so a full table answers PCD_ERR_MEMORY even for a name
    // that does not exist.
    if (FreeSlot() < 0)
        return PCD_ERR_MEMORY;
    // Cleared so that an ENOMEM left by an earlier call cannot turn a failed open into
    // PCD_ERR_MEMORY.
    errno = 0;
    pcd::FileSource* source = pcd::FileSource::Open(name);
    if (source == nullptr)
        return errno == ENOMEM ? PCD_ERR_MEMORY : PCD_ERR_OPEN;
    return Register(source, image);
}

int16_t PcdClose(PcdImage image) {
    ImageSlot* o = Find(image);
    if (o == nullptr)
        return PCD_ERR_ARGUMENT;
    // The counts live in the image, so they are saved before it is closed. They replace those of
    // the image closed before.
    for (int level = 0; level <= pcd::kHighestLevel; ++level)
        g_closedDamage[level] = DamageOf(*o->image, level);
    ImageFile::Close(o->image);
    *o = ImageSlot{};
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
    ImageSlot* o = Find(image);
    if (o == nullptr || code < PCD_GRAY || code > PCD_PREVIEW)
        return PCD_ERR_ARGUMENT;
    o->colour = code;
    return PCD_OK;
}

int16_t PcdGetColorMode(PcdImage image, int16_t* code) {
    ImageSlot* o = Find(image);
    if (o == nullptr || code == nullptr)
        return PCD_ERR_ARGUMENT;
    *code = o->colour;
    return PCD_OK;
}

int16_t PcdSetResolution(PcdImage image, int16_t code) {
    ImageSlot* o = Find(image);
    if (o == nullptr || code < PCD_RES_PREVIEW || code > PCD_RES_16BASE)
        return PCD_ERR_ARGUMENT;
    const int level = LevelOfResolution(code);
    // PCD_RES_PREVIEW is tested as the BASE/16 level. A resolution the file lacks is refused here,
    // and the former setting stays in force.
    if ((o->image->LevelMask() & (1u << level)) == 0)
        return PCD_ERR_ARGUMENT;
    o->resolution = code;
    return PCD_OK;
}

int16_t PcdGetResolution(PcdImage image, int16_t* code) {
    ImageSlot* o = Find(image);
    if (o == nullptr || code == nullptr)
        return PCD_ERR_ARGUMENT;
    *code = o->resolution;
    return PCD_OK;
}

int16_t PcdGetResolutions(PcdImage image, uint32_t* mask, uint16_t* count) {
    ImageSlot* o = Find(image);
    if (o == nullptr || mask == nullptr)
        return PCD_ERR_ARGUMENT;
    const uint32_t m = o->image->LevelMask();
    *mask = m;
    if (count != nullptr) {
        uint16_t n = 0;
        for (int level = pcd::kLowestLevel; level <= pcd::kHighestLevel; ++level)
            n = static_cast<uint16_t>(n + ((m >> level) & 1));
        *count = n;
    }
    return PCD_OK;
}

int16_t PcdGetOrientation(PcdImage image, uint16_t* orientation) {
    static const uint16_t kFromRotation[4] = {0, 4, 3, 7};
    ImageSlot* o = Find(image);
    if (o == nullptr || orientation == nullptr)
        return PCD_ERR_ARGUMENT;
    *orientation = kFromRotation[o->image->Rotation()];
    return PCD_OK;
}

int16_t PcdResetOption(PcdImage image, int16_t option) {
    ImageSlot* o = Find(image);
    if (o == nullptr || option != 0)
        return PCD_ERR_ARGUMENT;
    return PCD_OK;
}

int16_t PcdGetBounds(PcdImage image, PcdRect* bounds) {
    ImageSlot* o = Find(image);
    if (o == nullptr || bounds == nullptr)
        return PCD_ERR_ARGUMENT;
    const int level = LevelOf(*o);
    *bounds = PcdRect{0, 0, static_cast<int16_t>(pcd::kLevelWidth[level]),
                      static_cast<int16_t>(pcd::kLevelHeight[level])};
    return PCD_OK;
}

// Both steps must be at least 1, so an explicit pixel step cannot be turned back into the natural
// one through this call, and it stays when the colour changes.
int16_t PcdSetOutputLayout(PcdImage image, int32_t componentStep, int16_t pixelStep) {
    ImageSlot* o = Find(image);
    if (o == nullptr || componentStep < 1 || pixelStep < 1)
        return PCD_ERR_ARGUMENT;
    o->componentStep = componentStep;
    o->pixelStep = pixelStep;
    return PCD_OK;
}

int16_t PcdSetAbortProc(PcdImage image, PcdAbortProc proc, void* userData) {
    ImageSlot* o = Find(image);
    if (o == nullptr)
        return PCD_ERR_ARGUMENT;
    o->abortProc = proc;
    o->abortData = userData;
    return PCD_OK;
}

int16_t PcdSetProgressProc(PcdImage image, PcdProgressProc proc, void* userData) {
    ImageSlot* o = Find(image);
    if (o == nullptr)
        return PCD_ERR_ARGUMENT;
    o->progressProc = proc;
    o->progressData = userData;
    return PCD_OK;
}

int16_t PcdGetRowBytes(PcdImage image, int16_t pixels, int32_t* rowBytes) {
    ImageSlot* o = Find(image);
    if (o == nullptr || rowBytes == nullptr || pixels < 0)
        return PCD_ERR_ARGUMENT;
    // Ten pixels with pixel step 3 and component step 1 take 30 bytes by either formula: 10 * 3,
    // and 9 * 3 + 2 + 1. With pixel step 1 and component step 100 the last component ends at 9 +
    // 200 + 1 = 210, far past 10 * 1, so 210 is given. The sums are in 64 bits because the steps
    // can be large.
    const int64_t ps = PixelStepOf(*o);
    int64_t bytes = pixels * ps;
    // Zero pixels give 0 bytes; the extent formula would count from a pixel before the first.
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
    ImageSlot* o = Find(image);
    if (o == nullptr || rect == nullptr || bottomRow == nullptr)
        return PCD_ERR_ARGUMENT;
    const int level = LevelOf(*o);
    // Copied so that the values checked are the ones read with. Right and bottom are exclusive:
    // they may equal the level's width and height, but must be greater than left and top.
    const PcdRect r = *rect;
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
        r.right > pcd::kLevelWidth[level] || r.bottom > pcd::kLevelHeight[level])
        return PCD_ERR_ARGUMENT;
    pcd::RectRequest req = RequestOf(*o);
    req.rect = r;
    req.bottomRow = bottomRow;
    req.rowStep = rowStep;
    return o->image->Read(req);
}

int16_t PcdMakePreview(PcdImage image, int32_t reserved, PcdPreview* preview) {
    (void)reserved;
    ImageSlot* o = Find(image);
    if (o == nullptr || preview == nullptr)
        return PCD_ERR_ARGUMENT;
    *preview = 0;
    // Looked for before the bitmap is made, so that a finished bitmap has an entry to go into.
    const int slot = FreePreviewSlot();
    if (slot < 0)
        return PCD_ERR_MEMORY;
    HGLOBAL mem = 0;
    const int16_t st = pcd::MakePreviewBitmap(o->image, RequestOf(*o), &mem);
    if (st != PCD_OK)
        return st;
    g_previews[slot] = mem;
    *preview = mem;
    return PCD_OK;
}

int16_t PcdFreePreview(PcdPreview preview) {
    // 0 has to be refused first, since it would match a free entry in the loop.
    if (preview == 0)
        return PCD_ERR_ARGUMENT;
    for (PcdPreview& p : g_previews) {
        if (p == preview) {
            // The entry is given up before GlobalFree, which returns 0 on success, so a second
            // call with the same handle is refused even if the first one failed.
            p = 0;
            return GlobalFree(preview) == 0 ? PCD_OK : PCD_ERR_ARGUMENT;
        }
    }
    return PCD_ERR_ARGUMENT;
}

int16_t PcdGetImageInfo(PcdImage image, uint8_t* info) {
    ImageSlot* o = Find(image);
    if (o == nullptr || info == nullptr)
        return PCD_ERR_ARGUMENT;
    pcd::PutImageInfo(*o->image, info);
    return PCD_OK;
}

int16_t PcdGetVersion(uint8_t version[2]) {
    if (version == nullptr)
        return PCD_ERR_ARGUMENT;
    version[0] = kVersionMajor;
    version[1] = kVersionMinor;
    return PCD_OK;
}

int16_t PcdSetStrict(int16_t strict) {
    if (strict != 0 && strict != 1)
        return PCD_ERR_ARGUMENT;
    pcd::SetStrict(strict != 0);
    return PCD_OK;
}

int16_t PcdGetDamage(PcdImage image, int16_t resolution, uint16_t* rows) {
    ImageSlot* o = Find(image);
    // A nonzero handle that is no longer open is refused and not answered with the closed image's
    // counts. The resolution is range-checked but not compared with the levels the file holds.
    if ((o == nullptr && image != 0) || rows == nullptr || resolution < PCD_RES_PREVIEW ||
        resolution > PCD_RES_16BASE)
        return PCD_ERR_ARGUMENT;
    const int level = LevelOfResolution(resolution);
    *rows = o != nullptr ? DamageOf(*o->image, level) : g_closedDamage[level];
    return PCD_OK;
}

int16_t PcdSetThreads(int16_t threads) {
    if (threads < 1 || threads > pcd::kMaxThreads)
        return PCD_ERR_ARGUMENT;
    pcd::SetThreads(threads);
    return PCD_OK;
}

int16_t PcdGetThreads(int16_t* threads) {
    if (threads == nullptr)
        return PCD_ERR_ARGUMENT;
    *threads = static_cast<int16_t>(pcd::Threads());
    return PCD_OK;
}

}  // extern "C"
