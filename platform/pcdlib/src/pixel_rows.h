// pixel_rows.h - whole rows of delivered pixels from rows of Y, C1 and C2:
// packed blue-green-red, packed YCC, gray. Each has a plain loop over the
// formulas of colour.h and, where the processor has AVX2 (asked at run
// time), a vector kernel that gives the same bytes.
#ifndef PCDLIB_SRC_PIXEL_ROWS_H
#define PCDLIB_SRC_PIXEL_ROWS_H

#include <cstdint>

namespace pcd {

// `n` blue, green, red byte triples.
void PackedBgrRow(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
// `n` Y, C1, C2 byte triples.
void PackedYccRow(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
// `n` gray bytes.
void GrayRow(const uint8_t* y, int n, uint8_t* out);

// The plain loops, pixel by pixel: what the kernels are measured against.
void PackedBgrRowPlain(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
void PackedYccRowPlain(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
void GrayRowPlain(const uint8_t* y, int n, uint8_t* out);

}  // namespace pcd

#endif
