/*
 * Turns rows of Y, C1 and C2 bytes into packed or gray pixels through a table of function
 * pointers. The first use of the table fills it from the processor's features, and later calls
 * reuse it. The row functions go through entry 0, which exists on every processor because the
 * plain loops are always added last.
 */
#include "pixel_rows.h"

#include "colour.h"

namespace pcd {

void PackedBgrRowPlain(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n,
                       uint8_t* out) {
    for (int i = 0; i < n; ++i, out += 3) {
        const Rgb p = YccToRgb(y[i], c1[i], c2[i]);
        out[0] = p.b;
        out[1] = p.g;
        out[2] = p.r;
    }
}

void PackedYccRowPlain(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n,
                       uint8_t* out) {
    for (int i = 0; i < n; ++i, out += 3) {
        out[0] = y[i];
        out[1] = c1[i];
        out[2] = c2[i];
    }
}

void GrayRowPlain(const uint8_t* y, int n, uint8_t* out) {
    for (int i = 0; i < n; ++i) out[i] = YccToGray(y[i]);
}

namespace {

struct KernelList {
    // One slot for each kernel FindKernels can add; a further kernel needs a larger array.
    RowKernel kernels[3];
    int count = 0;
};

KernelList FindKernels() {
    KernelList list;
#ifdef PCD_VECTOR_ROWS
    // The order of these tests is the order of preference. A processor with all three features
    // gets AVX-512, AVX2, plain and a count of 3; one with none gets plain alone.
    if (__builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi"))
        list.kernels[list.count++] = {"AVX-512", PackedBgrRowAvx512, PackedYccRowAvx512,
                                      GrayRowAvx512};
    if (__builtin_cpu_supports("avx2"))
        list.kernels[list.count++] = {"AVX2", PackedBgrRowAvx2, PackedYccRowAvx2, GrayRowAvx2};
#endif
    list.kernels[list.count++] = {"plain", PackedBgrRowPlain, PackedYccRowPlain, GrayRowPlain};
    return list;
}

const KernelList& Kernels() {
    // Initialised once even if threads race to the first call, and it lives until exit, so the
    // pointer RowKernels returns stays valid.
    static const KernelList list = FindKernels();
    return list;
}

}  // namespace

const RowKernel* RowKernels(int* count) {
    *count = Kernels().count;
    return Kernels().kernels;
}

void PackedBgrRow(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    Kernels().kernels[0].bgr(y, c1, c2, n, out);
}

void PackedYccRow(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    Kernels().kernels[0].ycc(y, c1, c2, n, out);
}

void GrayRow(const uint8_t* y, int n, uint8_t* out) {
    Kernels().kernels[0].gray(y, n, out);
}

}  // namespace pcd
