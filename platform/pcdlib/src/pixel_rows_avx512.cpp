// The kernels of pixel_rows.h with AVX-512 (BW): this file is compiled for
// it, and runs only where the processor has it. The arithmetic takes 64
// pixels at a time; the triples are stored as two halves of 32.
#include "pixel_kernels.h"

namespace pcd {
namespace {

// Shifts and halves in their zero-masked forms: the plain ones leave GCC 12
// warning of an undefined operand they never read.
struct Avx512Ops {
    using V = __m512i;
    static constexpr int kBytes = 64;
    static V Load(const uint8_t* p) { return _mm512_loadu_si512(p); }
    static void Store(uint8_t* p, V v) { _mm512_storeu_si512(p, v); }
    static V Zero() { return _mm512_setzero_si512(); }
    static V Words(int v) { return _mm512_set1_epi16(static_cast<int16_t>(v)); }
    static V Dwords(int32_t v) { return _mm512_set1_epi32(v); }
    static V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
    static V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    static V Mul16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    static V MulHrs16(V a, V b) { return _mm512_mulhrs_epi16(a, b); }
    static V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
    static V Madd(V a, V b) { return _mm512_madd_epi16(a, b); }
    static V Shl32By16(V a) { return _mm512_maskz_slli_epi32(0xFFFF, a, 16); }
    static V Shr32By16(V a) { return _mm512_maskz_srli_epi32(0xFFFF, a, 16); }
    // The even 16-bit elements of a, the odd ones of b.
    static V OddWordsOf(V a, V b) { return _mm512_mask_blend_epi16(0xAAAAAAAA, a, b); }
    static V UnpackLo8(V a, V b) { return _mm512_unpacklo_epi8(a, b); }
    static V UnpackHi8(V a, V b) { return _mm512_unpackhi_epi8(a, b); }
    static V PackUs16(V a, V b) { return _mm512_packus_epi16(a, b); }
    template <int H>
    static __m256i Half(V a) {
        return _mm512_maskz_extracti64x4_epi64(0xFF, a, H);
    }
    static void StoreTriples(V a, V b, V c, uint8_t* out) {
        StoreTriples32(Half<0>(a), Half<0>(b), Half<0>(c), out);
        StoreTriples32(Half<1>(a), Half<1>(b), Half<1>(c), out + 96);
    }
};

}  // namespace

void PackedBgrRowAvx512(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n,
                        uint8_t* out) {
    PackedBgrKernel<Avx512Ops>(y, c1, c2, n, out);
}

void PackedYccRowAvx512(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n,
                        uint8_t* out) {
    PackedYccKernel<Avx512Ops>(y, c1, c2, n, out);
}

void GrayRowAvx512(const uint8_t* y, int n, uint8_t* out) {
    GrayKernel<Avx512Ops>(y, n, out);
}

}  // namespace pcd
