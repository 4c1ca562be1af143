// pixel_rows.h - whole rows of delivered pixels from rows of Y, C1 and C2:
// packed blue-green-red, packed YCC, gray. Each has a plain loop over the
// formulas of colour.h and vector kernels (AVX2, AVX-512) that give the
// same bytes; the rows run the best kernel the processor has, asked at run
// time.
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

// The rows of one kernel.
struct RowKernel {
    const char* name;
    void (*bgr)(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
    void (*ycc)(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
    void (*gray)(const uint8_t* y, int n, uint8_t* out);
};

// The kernels this processor runs, best first, the plain loops last.
const RowKernel* RowKernels(int* count);

// The plain loops, pixel by pixel.
void PackedBgrRowPlain(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
void PackedYccRowPlain(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
void GrayRowPlain(const uint8_t* y, int n, uint8_t* out);

// The vector kernels (pixel_rows_avx2.cpp, pixel_rows_avx512.cpp), in
// builds that have them (PCD_VECTOR_ROWS).
void PackedBgrRowAvx2(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
void PackedYccRowAvx2(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out);
void GrayRowAvx2(const uint8_t* y, int n, uint8_t* out);
void PackedBgrRowAvx512(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n,
                        uint8_t* out);
void PackedYccRowAvx512(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n,
                        uint8_t* out);
void GrayRowAvx512(const uint8_t* y, int n, uint8_t* out);

}  // namespace pcd

#endif
