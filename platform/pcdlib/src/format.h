// format.h - the fixed geometry of an IMAGE PAC file.
#ifndef PCDLIB_SRC_FORMAT_H
#define PCDLIB_SRC_FORMAT_H

#include <cstdint>

namespace pcd {

constexpr int64_t kSector = 2048;

// Levels 1 (BASE/16) to 5 (BASE*16); index 0 is unused.
constexpr int kLevelWidth[6] = {0, 192, 384, 768, 1536, 3072};
constexpr int kLevelHeight[6] = {0, 128, 256, 512, 1024, 2048};
// First sector of the row-pair pixels of the three uncoded levels.
constexpr int64_t kPlaneSector[4] = {0, 4, 23, 96};
constexpr int kLevelBase = 3;
constexpr int kLevel4Base = 4;
constexpr int kLevel16Base = 5;

// Offsets in the file.
constexpr int64_t kHeaderOffset = 0x800;       // "PCD_IPI"
constexpr int64_t kAttributesOffset = 0xE00;   // attribute block
constexpr int64_t kHeaderBytes = 3 * kSector;  // sectors 0-2
constexpr int64_t kBase4Attr = 384;            // BASE*4 attribute sector
constexpr int64_t kBase4Table = 388;           // its Huffman table
constexpr int64_t kBase4Data = 389;            // its coded residuals
// Relative to S, the BASE*16 attribute sector.
constexpr int64_t kBase16TableRel = 12;
constexpr int64_t kBase16DataRel = 14;

// Header fields (offsets from the start of the file).
constexpr int kFieldVersion = 0x807;
constexpr int kFieldRelease = 0x809;
constexpr int kFieldMagnification = 0x80B;
constexpr int kFieldScanTime = 0x80D;
constexpr int kFieldModTime = 0x811;
constexpr int kFieldMedium = 0x815;
constexpr int kFieldProduct = 0x816;
constexpr int kFieldVendor = 0x82A;
constexpr int kFieldScanner = 0x83E;
constexpr int kFieldFirmware = 0x84E;
constexpr int kFieldFirmwareDate = 0x852;
constexpr int kFieldSerial = 0x85A;
constexpr int kFieldPixelSize = 0x86E;
constexpr int kFieldWorkstation = 0x870;
constexpr int kFieldCharSet = 0x884;
constexpr int kFieldEscape = 0x885;
constexpr int kFieldFinisher = 0x8A5;
constexpr int kFieldSba = 0x8E1;
constexpr int kFieldSbaRevision = 0x8E4;
constexpr int kFieldSbaCommand = 0x8E6;
constexpr int kFieldFilmTerm = 0x945;
constexpr int kFieldCopyrightStatus = 0x94B;
constexpr int kFieldCopyrightFile = 0x94C;
constexpr int kFieldAttributes = 0xE02;
constexpr int kFieldStop4Base = 0xE03;
constexpr int kFieldStop16Base = 0xE05;
constexpr int kFieldStopIpe = 0xE07;
constexpr int kFieldInterleave = 0xE09;

// The 24-bit pattern that starts every coded row, and the plane codes of
// the 16 bits after it.
constexpr uint32_t kSync = 0xFFFFFE;
constexpr int kPlaneY = 0;
constexpr int kPlaneC1 = 2;
constexpr int kPlaneC2 = 3;

// Photo YCC neutral chroma.
constexpr int kNeutralC1 = 156;
constexpr int kNeutralC2 = 137;

}  // namespace pcd

#endif
