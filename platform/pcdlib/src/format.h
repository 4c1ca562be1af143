// format.h - the fixed layout of an IMAGE PAC file: geometry, header fields,
// the coded streams.
#ifndef PCDLIB_SRC_FORMAT_H
#define PCDLIB_SRC_FORMAT_H

#include <bit>
#include <cstdint>

namespace pcd {

constexpr int64_t kSector = 2048;

// Levels 1 (BASE/16) to 5 (BASE*16); index 0 is unused.
constexpr int kLowestLevel = 1;
constexpr int kHighestLevel = 5;
constexpr int kLevelWidth[6] = {0, 192, 384, 768, 1536, 3072};
constexpr int kLevelHeight[6] = {0, 128, 256, 512, 1024, 2048};
// First sector of the row-pair pixels of the three uncoded levels.
constexpr int64_t kPlaneSector[4] = {0, 4, 23, 96};
constexpr int kLevelBase = 3;
constexpr int kLevel4Base = 4;
constexpr int kLevel16Base = 5;

// Offsets in the file.
constexpr int64_t kHeaderOffset = 0x800;       // kSignature
constexpr int64_t kAttributesOffset = 0xE00;   // attribute block
constexpr int64_t kHeaderBytes = 3 * kSector;  // sectors 0-2
constexpr int64_t kBase4Attr = 384;            // BASE*4 attribute sector
constexpr int64_t kBase4Table = 388;           // its Huffman table
constexpr int64_t kBase4Data = 389;            // its coded residuals
// Relative to S, the BASE*16 attribute sector.
constexpr int64_t kBase16TableRel = 12;
constexpr int64_t kBase16DataRel = 14;

// The header starts with this signature (no terminating zero).
constexpr char kSignature[] = "PCD_IPI";
constexpr int kSignatureBytes = 7;
// The attribute sectors of BASE*4 and BASE*16 start with this many 0xFF
// bytes; the BASE*16 one is found by them when the header does not name it.
constexpr int kAttributeMarkBytes = 32;
// The BASE*4 data is at most about 3.2 MB (1024 rows of 1536 codes of 16
// bits): the BASE*16 attribute sector lies within 4 MB after its start.
constexpr int64_t kBase16SearchSectors = 2048;

// Sector 0: 0xFF up to kSector0IcaOffset, then eight bytes ("IP-ICA", 1,
// 0) and the kSector0PayloadBytes of the attribute block, each byte stored
// kSector0Repeat times.
constexpr int kSector0IcaOffset = 0x20;
constexpr int kSector0PayloadOffset = 0x40;
constexpr int kSector0PayloadBytes = 496;
constexpr int kSector0Repeat = 4;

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

// The attributes byte: bits 0-1 the rotation, bits 2-3 the highest level
// present (0 BASE, 1 BASE*4, 2 BASE*16).
constexpr uint8_t kRotationMask = 0x03;
constexpr int kHighestLevelShift = 2;

// ---- coded streams (BASE*4, BASE*16) --------------------------------------------
// Every coded row starts with a sync: 23 one bits and a zero, on any bit
// boundary (filler may come before it). A window of bits that starts with
// exactly kSyncOnes ones is at a sync.
constexpr uint32_t kSync = 0xFFFFFE;
constexpr int kSyncBits = 24;
constexpr int kSyncOnes = std::countl_one(kSync << (32 - kSyncBits));
// Then the row header: bits 15-14 the plane code, bits 13-1 the row number
// (chroma rows are numbered in luma rows: chroma row = number / 2), bit 0
// unused. Then one code per pixel of the row.
constexpr int kRowHeaderBits = 16;
constexpr int kRowStartBits = kSyncBits + kRowHeaderBits;
constexpr int kRowPlaneShift = 14;
constexpr int kRowNumberShift = 1;
constexpr uint32_t kRowNumberMask = 0x1FFF;
constexpr uint32_t kRowHeaderMask = (1u << kRowHeaderBits) - 1;
// Plane codes.
constexpr int kPlaneY = 0;
constexpr int kPlaneC1 = 2;
constexpr int kPlaneC2 = 3;

// Huffman tables: a byte (entries - 1), then per entry kTableEntryBytes:
// the code length - 1, the code (16 bits big-endian, aligned to its top
// bit) and the residual (a signed byte). BASE*4 has one table (Y), BASE*16
// three (Y, C1, C2) back to back, within kTableSectors sectors.
constexpr int kTableEntryBytes = 4;
constexpr int kMaxCodeBits = 16;
constexpr int kTableSectors = 2;

// Photo YCC neutral chroma.
constexpr int kNeutralC1 = 156;
constexpr int kNeutralC2 = 137;

}  // namespace pcd

#endif
