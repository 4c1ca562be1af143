// upsample.h - the 2x upsampling of the format: a coded level is the level
// below upsampled plus residuals, and delivery upsamples chroma once more.
//
// Even rows and columns copy, odd ones average their neighbours with
// rounding ((a + b + 1) >> 1, (a + b + c + d + 2) >> 2), the last row and
// column replicated.
#ifndef PCDLIB_SRC_UPSAMPLE_H
#define PCDLIB_SRC_UPSAMPLE_H

#include <cstdint>

#include "planes.h"

namespace pcd {

// Rows [*from, *to) of a plane of `full` rows that its 2x upsampling's
// rows [y0, y1) use: the row under each, and the next (averaged with it);
// none for no rows.
void RowsBelow(int y0, int y1, int full, int* from, int* to);

// Row y of the 2x upsampling of `in` (2 * in.width values).
void UpRow(const Plane& in, int y, uint8_t* dst);

// The same row plus residuals, in one pass: each value clamped to 0-255
// after its residual res[x] is added.
void UpRowPlusResidual(const Plane& in, int y, const int8_t* res, uint8_t* dst);

// dst[x] = clamp(dst[x] + res[x]) for n values.
void AddResidual(uint8_t* dst, const int8_t* res, int n);

// Chroma of full-size row y, columns [x0, x1), from a half-size plane.
void ChromaSpan(const Plane& c, int y, int x0, int x1, uint8_t* out);

}  // namespace pcd

#endif
