// decoder.h - an open IMAGE PAC file and the decoding of its five levels.
//
// An Image reads the header at open and finds which levels the file holds.
// Pixels are decoded on demand: the uncoded levels (BASE/16, BASE/4, BASE)
// straight from their row pairs, BASE*4 and BASE*16 by upsampling the level
// below and adding the Huffman-coded residuals. Decoded planes are cached
// between reads as the memory limit allows (see Image::Read).
#ifndef PCDLIB_SRC_DECODER_H
#define PCDLIB_SRC_DECODER_H

#include <cstdint>

#include "format.h"
#include "huffman.h"
#include "memory.h"
#include "pcdlib/pcdlib.h"
#include "source.h"

namespace pcd {

// One 8-bit plane, or a band of rows of one: row r of the band is row
// row0 + r of the plane.
struct Plane {
    Buffer<uint8_t> data;
    int width = 0;
    int height = 0;  // rows held
    int row0 = 0;
    int fullHeight = 0;  // rows of the whole plane
    bool Reset(int w, int h, int first, int full) {
        width = w;
        height = h;
        row0 = first;
        fullHeight = full;
        return data.Reset(static_cast<size_t>(w) * static_cast<size_t>(h));
    }
    void Clear() {
        data.Clear();
        width = height = row0 = fullHeight = 0;
    }
    uint8_t* Row(int y) { return data.data() + static_cast<size_t>(y - row0) * width; }
    const uint8_t* Row(int y) const { return data.data() + static_cast<size_t>(y - row0) * width; }
};

// The planes of one level: Y at full size, C1 and C2 at half size in each
// direction (absent when only luma was asked for).
struct LevelPlanes {
    int level = 0;
    bool chroma = false;
    Plane y, c1, c2;
    void Clear() {
        level = 0;
        chroma = false;
        y.Clear();
        c1.Clear();
        c2.Clear();
    }
    int64_t Bytes() const {
        return static_cast<int64_t>(y.data.bytes() + c1.data.bytes() + c2.data.bytes());
    }
    // Whole planes of a level (chroma at half size when asked for); false,
    // and cleared, when memory runs out.
    bool Reset(int w, int h, int forLevel, bool withChroma) {
        Clear();
        if (!y.Reset(w, h, 0, h) || (withChroma && (!c1.Reset(w / 2, h / 2, 0, h / 2) ||
                                                    !c2.Reset(w / 2, h / 2, 0, h / 2)))) {
            Clear();
            return false;
        }
        level = forLevel;
        chroma = withChroma;
        return true;
    }
};

// Callbacks and output layout of one read.
struct ReadRequest {
    int level = kLevelBase;
    int colour = PCD_RGB;  // PCD_PREVIEW delivers as PCD_RGB
    PcdRect rect{0, 0, 0, 0};
    uint8_t* bottomRow = nullptr;
    int32_t rowStep = 0;
    int32_t componentStep = 1;
    int32_t pixelStep = 3;
    PcdAbortProc abortProc = nullptr;
    void* abortData = nullptr;
    PcdProgressProc progressProc = nullptr;
    void* progressData = nullptr;
};

class Image {
public:
    // Reads the header of `source` and takes ownership of it (also on
    // failure). kErrFormat when it is no IMAGE PAC file, kErrTruncated when
    // not even BASE/16 is complete, kErrMemory.
    static int16_t Open(Source* source, Image** image);
    static void Close(Image* image);

    // Bit n set: level n (1 BASE/16 ... 5 BASE*16) is held by the file.
    uint32_t LevelMask() const { return mask_; }
    // Rotation bits of the attributes byte (0-3).
    int Rotation() const { return header_[kFieldAttributes] & 3; }
    // Sectors 0-2 of the file (zero-filled where the file is shorter).
    const uint8_t* Header() const { return header_; }
    int64_t FileSize() const { return source_->size(); }
    // The BASE*16 attribute sector, -1 when the file holds no BASE*16.
    int64_t Base16Sector() const { return base16Sector_; }

    // Delivers req.rect of req.level (which must be in LevelMask and the
    // rectangle inside it). Decodes what is not cached; afterwards keeps
    // the decoded planes when they fit the memory limit and drops them
    // otherwise. Statuses: kOk, kErrTruncated, kErrCorrupt, kErrMemory,
    // kErrAborted.
    int16_t Read(const ReadRequest& req);

    // Drops every cached plane.
    void DropCache();
    // Drops the full planes of a level, keeping a row index (the least
    // this image can keep to read a coded level in bands).
    void DropFullPlanes() { cache_.Clear(); }

    explicit Image(Source* source) : source_(source) {}
    ~Image();

private:
    int16_t ReadUncoded(int level, bool chroma, LevelPlanes* out);
    int16_t DecodeFull(int level, bool chroma, LevelPlanes* out, const ReadRequest& req);
    int16_t BuildIndex(int level, bool chroma, const ReadRequest& req);
    int16_t DecodeBand(int y0, int y1, bool chroma, LevelPlanes* out);
    int16_t LoadTables(int level);
    int16_t PrepareStream(int level, int64_t* start);
    int16_t FindBase16(int64_t fromSector);

    Source* source_;
    uint8_t header_[kHeaderBytes] = {};
    uint32_t mask_ = 0;
    int64_t base16Sector_ = -1;
    int16_t failed_[6] = {};  // a level whose data failed to decode says so again

    // Full planes of one level.
    LevelPlanes cache_;

    // Row index of one coded level for reading bands under a small memory
    // limit: the full planes of the level below and the bit position of
    // every coded row (-1: no residuals for that row).
    LevelPlanes lower_;
    int indexLevel_ = 0;
    bool indexChroma_ = false;
    Buffer<int64_t> rowIndex_;  // Y rows, then C1 rows, then C2 rows

    HuffmanTable* tables_[3] = {};  // of the level whose tables are loaded
    int tablesLevel_ = 0;
    int64_t base4EndBit_ = -1;  // where the BASE*4 stream ended
};

// The colour decoding of the reader:
// 16.16 fixed point, R = 1.3584 Y + 1.8215 (C2 - 137),
// G = 1.3584 Y - 0.4302726 (C1 - 156) - 0.9271435 (C2 - 137),
// B = 1.3584 Y + 2.2179 (C1 - 156); gray = 1.3584 Y; clipped to 0-255.
uint8_t GrayOf(uint8_t y);
void RgbOf(uint8_t y, uint8_t c1, uint8_t c2, uint8_t* r, uint8_t* g, uint8_t* b);

}  // namespace pcd

#endif
