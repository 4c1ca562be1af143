/*
 * Moves a band of plane rows to a new position, reusing the rows both positions share.
 */
#include "planes.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace pcd {

int MoveBand(Plane* p, int width, int full, int first, int count) {
    const int heldEnd = p->row0 + p->height;
    const bool keeps = p->height > 0 && p->width == width && first >= p->row0 && first < heldEnd;
    // Holding rows 10 to 19 and asked for 10 rows from 16, it keeps 4 and returns 20.
    const int kept = keeps ? std::min(heldEnd - first, count) : 0;
    const size_t bytes = static_cast<size_t>(width) * count;
    if (p->data.size() < bytes) {
        Buffer<uint8_t> fresh;
        if (!fresh.Reset(bytes))
            return -1;
        if (kept > 0)
            std::memcpy(fresh.data(), p->Row(first), static_cast<size_t>(width) * kept);
        p->data = std::move(fresh);
    } else if (kept > 0) {
        // Source and destination may overlap.
        std::memmove(p->data.data(), p->Row(first), static_cast<size_t>(width) * kept);
    }
    // Set only after the copies, since Row(first) needs the old row0 and width.
    p->width = width;
    p->fullHeight = full;
    p->row0 = first;
    p->height = count;
    return first + kept;
}

}  // namespace pcd
