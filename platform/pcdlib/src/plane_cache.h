// plane_cache.h - the first decoding strategy: a level decoded whole, its
// planes kept between reads as the memory limit allows.
#ifndef PCDLIB_SRC_PLANE_CACHE_H
#define PCDLIB_SRC_PLANE_CACHE_H

#include <cstdint>

#include "coded_levels.h"
#include "planes.h"
#include "request.h"

namespace pcd {

// Decodes `level` whole into `out`: the uncoded levels straight from their
// row pairs, a coded level from the level below (taken from `*below` when
// that holds what it starts from, decoded first otherwise) and its
// residuals. Statuses: PCD_OK, PCD_ERR_TRUNCATED, PCD_ERR_CORRUPT,
// PCD_ERR_MEMORY, PCD_ERR_ABORTED; `out` is empty on failure.
int16_t DecodeWhole(CodedLevels& coded, int level, bool chroma, const RectRequest& req,
                    LevelPlanes* out, LevelPlanes* below = nullptr);

class PlaneCache {
public:
    bool Serves(int level, bool chroma) const { return planes_.Serves(level, chroma); }
    const LevelPlanes& planes() const { return planes_; }

    // Drops the planes unless a decode of `level` starts from them (the
    // BASE*4 planes of a BASE*16 decode).
    void KeepFor(int level, bool chroma);
    // Decodes `level` whole into the cache (DecodeWhole, from the cached
    // planes where they serve).
    int16_t Fill(CodedLevels& coded, int level, bool chroma, const RectRequest& req);
    void Clear() { planes_.Clear(); }
    // The planes held, for a walk in bands to take and give back.
    LevelPlanes* held() { return &planes_; }

private:
    LevelPlanes planes_;
};

}  // namespace pcd

#endif
