// image_file.h - an open IMAGE PAC file and the reading of its five levels.
//
// An ImageFile reads the header at open and finds which levels the file
// holds (FileMap). Pixels are decoded on demand: the uncoded levels
// (BASE/16, BASE/4, BASE) straight from their row pairs, BASE*4 and BASE*16
// by upsampling the level below and adding the Huffman-coded residuals.
// A read decodes its level whole and keeps the planes between reads
// (PlaneCache) when they fit the memory limit; otherwise it keeps the level
// below and a row index and decodes the rows asked for (RowIndex). Reads
// that walk down BASE*16 in full-width bands from the top decode it in a
// window that moves down with them (BandWalk).
#ifndef PCDLIB_SRC_IMAGE_FILE_H
#define PCDLIB_SRC_IMAGE_FILE_H

#include <cstdint>

#include "band_walk.h"
#include "coded_levels.h"
#include "file_map.h"
#include "plane_cache.h"
#include "request.h"
#include "row_index.h"
#include "source.h"

namespace pcd {

class ImageFile {
public:
    // Reads the header of `source` and takes ownership of it (also on
    // failure). Statuses as FileMap::Read.
    static int16_t Open(Source* source, ImageFile** image);
    static void Close(ImageFile* image);

    // Bit n set: level n (1 BASE/16 ... 5 BASE*16) is held by the file.
    uint32_t LevelMask() const { return coded_.map().LevelMask(); }
    // Rotation bits of the attributes byte (0-3).
    int Rotation() const { return coded_.map().Rotation(); }
    // Sectors 0-2 of the file (zero-filled where the file is shorter).
    const uint8_t* Header() const { return coded_.map().Header(); }
    int64_t FileSize() const { return coded_.map().source()->size(); }
    // Rows of a coded level its last decode filled from the level below
    // (damaged rows); 0 for the other levels.
    int Damaged(int level) const { return coded_.Damaged(level); }

    // Delivers req.rect of req.level (which must be in LevelMask and the
    // rectangle inside it). Decodes what is not cached; afterwards keeps
    // the decoded planes when they fit the memory limit and drops them
    // otherwise. Statuses: PCD_OK, PCD_ERR_TRUNCATED, PCD_ERR_CORRUPT,
    // PCD_ERR_MEMORY, PCD_ERR_ABORTED.
    int16_t Read(const RectRequest& req);

    // Drops the full planes of a level, keeping a row index (the least
    // this image can keep to read a coded level in bands).
    void DropFullPlanes() {
        cache_.Clear();
        walk_.End(nullptr);
    }

    ImageFile() = default;

private:
    int16_t Prepare(const RectRequest& req, bool chroma);
    // True when the walk in bands serves `req` (begun when `req` begins
    // one) and has made its rows ready, or failed (`*status`); false when
    // the read is the whole level's.
    bool Walks(const RectRequest& req, bool chroma, int16_t* status);
    // Begins a walk when `req` begins one: false when none is begun,
    // `*status` then a failure or left PCD_OK.
    bool BeginWalk(const RectRequest& req, bool chroma, int16_t* status);
    // Ends the walk, the level below kept for what is read next.
    void EndWalk();

    CodedLevels coded_;  // with the map and the source, which the image owns
    PlaneCache cache_;
    RowIndex index_;
    BandWalk walk_;
};

}  // namespace pcd

#endif
