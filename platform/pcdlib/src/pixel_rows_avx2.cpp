// The kernels of pixel_rows.h with AVX2: this file is compiled for it, and
// runs only where the processor has it.
#include "pixel_kernels.h"

namespace pcd {
namespace {

// The 256-bit operations that the kernel templates are instantiated with; 16-bit and 32-bit sums
// wrap around.
struct Avx2Ops {
    using V = __m256i;
    static constexpr int kBytes = 32;
    // Unaligned load, so a row may start at any address.
    static V Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    static void Store(uint8_t* p, V v) { Store32(p, v); }
    static V Zero() { return _mm256_setzero_si256(); }
    static V Words(int v) { return _mm256_set1_epi16(static_cast<int16_t>(v)); }
    static V Dwords(int32_t v) { return _mm256_set1_epi32(v); }
    static V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    // Computes (a * b + 0x4000) >> 15 on signed words, a rounded product: 1001 times 16384 gives
    // 501.
    static V MulHrs16(V a, V b) { return _mm256_mulhrs_epi16(a, b); }
    static V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V Madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V Shl32By16(V a) { return _mm256_slli_epi32(a, 16); }
    // Zeros are shifted in, so 0xFFFF0000 becomes 0x0000FFFF and not -1.
    static V Shr32By16(V a) { return _mm256_srli_epi32(a, 16); }
    // The even 16-bit elements of a, the odd ones of b.
    static V OddWordsOf(V a, V b) { return _mm256_blend_epi16(a, b, 0xAA); }
    // Works within 128-bit halves: this takes bytes 0-7 and 16-23, UnpackHi8 bytes 8-15 and 24-31.
    static V UnpackLo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V UnpackHi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    // Clamps signed words to 0..255 (-5 gives 0, 300 gives 255). It also packs within halves, so
    // packing the low and high unpacked parts together restores the byte order.
    static V PackUs16(V a, V b) { return _mm256_packus_epi16(a, b); }
    static void StoreTriples(V a, V b, V c, uint8_t* out) { StoreTriples32(a, b, c, out); }
};

}  // namespace

void PackedBgrRowAvx2(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    PackedBgrKernel<Avx2Ops>(y, c1, c2, n, out);
}

void PackedYccRowAvx2(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    PackedYccKernel<Avx2Ops>(y, c1, c2, n, out);
}

void GrayRowAvx2(const uint8_t* y, int n, uint8_t* out) {
    GrayKernel<Avx2Ops>(y, n, out);
}

}  // namespace pcd
