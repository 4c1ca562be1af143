// The kernels of pixel_rows.h with AVX-512 (BW and VBMI): this file is
// compiled for them, and runs only where the processor has both. 64 pixels
// at a time.
#include "pixel_kernels.h"

namespace pcd {
namespace {

// The triples of 64 pixels of three byte planes a, b, c are three vectors;
// byte j of vector k is byte 64 k + j of the triples. Each is a two-table
// byte permute of a and b (index bit 6 picks b), then the bytes of c put in
// by a one-table permute under a mask (the same indexes, bit 6 unread).
struct TriplePermutes {
    alignas(64) uint8_t index[3][64];
    uint64_t fromC[3];
};
constexpr TriplePermutes MakeTriplePermutes() {
    TriplePermutes t{};
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 64; ++j) {
            const int at = 64 * k + j, plane = at % 3, pixel = at / 3;
            t.index[k][j] = static_cast<uint8_t>(pixel + (plane == 1 ? 64 : 0));
            if (plane == 2)
                t.fromC[k] |= uint64_t{1} << j;
        }
    return t;
}
constexpr TriplePermutes kTriples = MakeTriplePermutes();

// Shifts in their zero-masked forms: the plain ones leave GCC 12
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
    static void StoreTriples(V a, V b, V c, uint8_t* out) {
        for (int k = 0; k < 3; ++k) {
            const V index = _mm512_load_si512(kTriples.index[k]);
            const V ab = _mm512_permutex2var_epi8(a, index, b);
            Store(out + 64 * k, _mm512_mask_permutexvar_epi8(ab, kTriples.fromC[k], index, c));
        }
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
