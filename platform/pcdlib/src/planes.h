// planes.h - decoded pixels: 8-bit planes and the three planes of a level.
#ifndef PCDLIB_SRC_PLANES_H
#define PCDLIB_SRC_PLANES_H

#include <cstddef>
#include <cstdint>

#include "memory.h"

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

// Makes `p` hold rows [first, first + count) of a plane `width` x `full`
// (its memory kept when large enough), moving those it holds of them to
// their place. Returns the first row it did not hold (from `first` on, the
// rows it holds are kept); -1 out of memory, `p` as it was.
int MoveBand(Plane* p, int width, int full, int first, int count);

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
    // True when these planes can deliver `forLevel` (in colour if asked).
    bool Serves(int forLevel, bool withChroma) const {
        return level == forLevel && (chroma || !withChroma);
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

}  // namespace pcd

#endif
