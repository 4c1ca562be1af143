#include "image_info.h"

#include <cstring>

#include "bytes.h"
#include "format.h"
#include "pcdlib/pcdlib.h"

namespace pcd {
namespace {

// Copies a header field as it is stored.
void CopyField(uint8_t* dst, const uint8_t* src, int n) {
    std::memcpy(dst, src, n);
}

// The fields copied from the header (numbers turned little-endian).
void PutHeaderFields(const uint8_t* h, uint8_t* info) {
    info[0] = h[kFieldVersion];
    info[1] = h[kFieldVersion + 1];
    info[2] = h[kFieldRelease];
    info[3] = h[kFieldRelease + 1];
    info[4] = h[kFieldMagnification];
    info[5] = h[kFieldMagnification + 1];
    StoreLE32(info + 6, ReadU32(h + kFieldScanTime));
    StoreLE32(info + 10, ReadU32(h + kFieldModTime));
    info[14] = h[kFieldMedium];
    CopyField(info + 15, h + kFieldProduct, 20);
    CopyField(info + 35, h + kFieldVendor, 20);
    CopyField(info + 55, h + kFieldScanner, 16);
    CopyField(info + 71, h + kFieldFirmware, 4);
    CopyField(info + 75, h + kFieldFirmwareDate, 8);
    CopyField(info + 83, h + kFieldSerial, 20);
    info[103] = h[kFieldPixelSize];
    info[104] = h[kFieldPixelSize + 1];
    CopyField(info + 105, h + kFieldWorkstation, 20);
    info[125] = h[kFieldCharSet];
    CopyField(info + 126, h + kFieldEscape, 32);
    CopyField(info + 158, h + kFieldFinisher, 60);
    StoreLE16(info + 218, ReadU16(h + kFieldFilmTerm));
    info[222] = h[kFieldAttributes];
    info[223] = h[kFieldCopyrightStatus];
    CopyField(info + 224, h + kFieldCopyrightFile, 12);
    info[236] = std::memcmp(h + kFieldSba, "SBA", 3) == 0 ? 1 : 0;
    StoreLE16(info + 237, ReadU16(h + kFieldSbaRevision));
    info[239] = h[kFieldSbaCommand];
}

int HighestLevel(uint32_t mask) {
    int highest = 0;
    for (int level = kLowestLevel; level <= kHighestLevel; ++level)
        if (mask & (1u << level))
            highest = level;
    return highest;
}

// Copyright: status 0x01 with a file name gives the name as the text.
void PutCopyright(const uint8_t* h, uint8_t* info) {
    const uint8_t* name = h + kFieldCopyrightFile;
    int n = 0;
    while (n < 12 && name[n] != 0) ++n;
    while (n > 0 && name[n - 1] == ' ') --n;
    if (h[kFieldCopyrightStatus] == 0x01 && n > 0) {
        info[PCD_INFO_COPYRIGHT_FLAG] = 1;
        std::memcpy(info + PCD_INFO_COPYRIGHT_TEXT, name, n);
        info[PCD_INFO_COPYRIGHT_TEXT + n] = 0;
    }
}

}  // namespace

void PutImageInfo(const ImageFile& image, uint8_t* info) {
    const uint8_t* h = image.Header();
    std::memset(info, 0, PCD_IMAGE_INFO_SIZE);
    PutHeaderFields(h, info);
    info[220] = static_cast<uint8_t>(image.Rotation());
    info[221] = static_cast<uint8_t>(HighestLevel(image.LevelMask()));
    const int64_t size = image.FileSize();
    StoreLE32(info + 240, static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size));
    PutCopyright(h, info);
}

}  // namespace pcd
