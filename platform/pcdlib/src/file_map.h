// file_map.h - where the levels and the coded streams of an IMAGE PAC file
// lie: the header, which levels the file holds, the BASE*16 sectors.
#ifndef PCDLIB_SRC_FILE_MAP_H
#define PCDLIB_SRC_FILE_MAP_H

#include <cstdint>

#include "format.h"
#include "source.h"

namespace pcd {

// Where a coded level's Huffman tables and rows begin (byte offsets).
struct StreamPlace {
    int64_t tables = 0;
    int64_t rows = 0;
};

class FileMap {
public:
    // Reads the header of `source` (which must outlive the map) and finds
    // the levels it holds. PCD_ERR_FORMAT when it is no IMAGE PAC file,
    // PCD_ERR_TRUNCATED when not even BASE/16 is complete, PCD_ERR_MEMORY.
    int16_t Read(Source* source);

    // Bit n set: level n (1 BASE/16 ... 5 BASE*16) is held by the file.
    uint32_t LevelMask() const { return mask_; }
    // Rotation bits of the attributes byte (0-3).
    int Rotation() const { return header_[kFieldAttributes] & kRotationMask; }
    // Sectors 0-2 of the file (zero-filled where the file is shorter).
    const uint8_t* Header() const { return header_; }
    Source* source() const { return source_; }

    // First byte of the row pairs of an uncoded level, and their size.
    static int64_t UncodedOffset(int level) { return kPlaneSector[level] * kSector; }
    static int64_t UncodedBytes(int level) {
        return static_cast<int64_t>(kLevelWidth[level]) * kLevelHeight[level] * 3 / 2;
    }
    // Tables of a coded level: Y only for BASE*4, Y, C1, C2 for BASE*16.
    static int TableCount(int level) { return level == kLevel4Base ? 1 : 3; }

    // Where the stream of coded level 4 or 5 lies. The BASE*16 sector
    // found at open is checked against where the BASE*4 stream ended
    // (StreamEnded): when it lies inside that stream, the search starts
    // again after it; PCD_ERR_TRUNCATED when it finds none.
    int16_t Locate(int level, StreamPlace* place);
    // Tells where a decoded level's stream ended (bit position).
    void StreamEnded(int level, int64_t bit) {
        if (level == kLevel4Base)
            base4EndBit_ = bit;
    }

    // ---- the bound of a level's row search ----
    // The bit where the row search of coded level `level` stops: BASE*4's
    // rows lie before the BASE*16 attribute sector, where another level's
    // data begins; BASE*16's run to the end of the file.
    int64_t RowsEndBit(int level) const;
    // The BASE*16 sector taken at open proved to lie among the BASE*4 rows
    // (the BASE*4 stream reached it with rows missing): takes the next
    // marked sector after it. False, keeping the sector, when there is none.
    bool PassBase16Sector();

private:
    bool HoldsLevel(int level) const { return (mask_ & (1u << level)) != 0; }
    bool HasMark(int64_t sector) const;
    int16_t FindBase16(int64_t fromSector);
    int16_t LocateBase16();

    Source* source_ = nullptr;
    uint8_t header_[kHeaderBytes] = {};
    uint32_t mask_ = 0;
    int64_t base16Sector_ = -1;  // the BASE*16 attribute sector, -1: none
    int64_t base4EndBit_ = -1;   // where the BASE*4 stream ended
};

}  // namespace pcd

#endif
