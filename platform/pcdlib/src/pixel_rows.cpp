#include "pixel_rows.h"

#include "colour.h"
#include "cpu.h"

#ifdef PCD_AVX2_KERNELS
#include <immintrin.h>
#endif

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

#ifdef PCD_AVX2_KERNELS
namespace {

// The kernels' arithmetic, exact for every input. Each 16.16 factor f is
// split into whole units and a 16-bit part, f = 65536 whole + part, so that
//   (LumaTerm(y) + f1 x1 + f2 x2) >> 16
//     = y + whole1 x1 + whole2 x2 - kBiasUnits
//       + ((lumaPart (y + kBias) + part1 x1 + part2 x2) >> 16):
// the bias on y turns lumaPart * kBias into the rounding half plus
// kBiasUnits whole units. The 16-bit parts go through VPMADDWD (pairs of
// 16-bit products added exactly in 32 bits), whose upper halves are the
// shifted sums; the rest is 16-bit arithmetic, and the signed-to-unsigned
// byte pack is Clamp255.
struct Split {
    int whole;
    int part;
};
constexpr Split SplitFactor(int32_t f) {
    const int whole = (f + kFixHalf) >> kFixBits;
    return {whole, f - whole * (1 << kFixBits)};
}
constexpr Split kLuma = SplitFactor(kFixLuma);
constexpr Split kRed = SplitFactor(kFixC2ToRed);
constexpr Split kBlue = SplitFactor(kFixC1ToBlue);
constexpr Split kGreenC1 = SplitFactor(-kFixC1ToGreen);
constexpr Split kGreenC2 = SplitFactor(-kFixC2ToGreen);

constexpr int FindBias() {
    for (int d = 0; d < 1 << kFixBits; ++d)
        if ((kLuma.part * d - kFixHalf) % (1 << kFixBits) == 0)
            return d;
    return -1;
}
constexpr int kBias = FindBias();
constexpr int kBiasUnits = (kLuma.part * kBias - kFixHalf) >> kFixBits;
static_assert(kLuma.whole == 1 && kBias >= 0 && kBias + 255 <= INT16_MAX,
              "luma as y plus a biased 16-bit part");
// Every sum of products stays inside 32 bits.
static_assert(int64_t{kLuma.part} * (255 + kBias) + 156 * 32768 + 137 * 32768 < INT32_MAX);

PCD_AVX2_INLINE __m256i Words(int v) {
    return _mm256_set1_epi16(static_cast<int16_t>(v));
}
// (low, high) in every 32-bit lane: the factors of a VPMADDWD.
PCD_AVX2_INLINE __m256i WordPair(int low, int high) {
    return _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                                  (static_cast<uint32_t>(high) << 16)));
}
PCD_AVX2_INLINE __m256i Load32(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
PCD_AVX2_INLINE void Store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 32-bit lane j holds (a, b) of the lane's even (odd) 16-bit element 2j
// (2j + 1).
PCD_AVX2_INLINE __m256i EvenPairs(__m256i a, __m256i b) {
    return _mm256_blend_epi16(a, _mm256_slli_epi32(b, 16), 0xAA);
}
PCD_AVX2_INLINE __m256i OddPairs(__m256i a, __m256i b) {
    return _mm256_blend_epi16(_mm256_srli_epi32(a, 16), b, 0xAA);
}
// The upper halves of the even and the odd elements' 32-bit sums (each
// sum >> 16), back in element order.
PCD_AVX2_INLINE __m256i UpperHalves(__m256i even, __m256i odd) {
    return _mm256_blend_epi16(_mm256_srli_epi32(even, 16), odd, 0xAA);
}

// t + w x in 16 bits, for a whole number of units known when compiling.
template <int W>
PCD_AVX2_INLINE __m256i AddTimes(__m256i t, __m256i x) {
    if constexpr (W == 0)
        return t;
    else if constexpr (W == 1)
        return _mm256_add_epi16(t, x);
    else if constexpr (W == -1)
        return _mm256_sub_epi16(t, x);
    else
        return _mm256_add_epi16(t, _mm256_mullo_epi16(x, Words(W)));
}

struct Colour16 {
    __m256i b, g, r;
};

// Blue, green and red of 16 pixels (16-bit Y, C1, C2), before the limit to
// 0-255.
PCD_AVX2_INLINE Colour16 YccToRgb16(__m256i y, __m256i c1, __m256i c2) {
    const __m256i yb = _mm256_add_epi16(y, Words(kBias));
    const __m256i u = _mm256_sub_epi16(c1, Words(kNeutralC1));
    const __m256i v = _mm256_sub_epi16(c2, Words(kNeutralC2));
    const __m256i yuEven = EvenPairs(yb, u), yuOdd = OddPairs(yb, u);
    const __m256i yvEven = EvenPairs(yb, v), yvOdd = OddPairs(yb, v);
    const __m256i t = _mm256_sub_epi16(y, Words(kBiasUnits));
    const __m256i red = WordPair(kLuma.part, kRed.part);
    const __m256i blue = WordPair(kLuma.part, kBlue.part);
    const __m256i greenU = WordPair(kLuma.part, kGreenC1.part);
    const __m256i greenV = WordPair(0, kGreenC2.part);
    Colour16 c;
    c.r = _mm256_add_epi16(AddTimes<kRed.whole>(t, v), UpperHalves(_mm256_madd_epi16(yvEven, red),
                                                                   _mm256_madd_epi16(yvOdd, red)));
    c.b = _mm256_add_epi16(
        AddTimes<kBlue.whole>(t, u),
        UpperHalves(_mm256_madd_epi16(yuEven, blue), _mm256_madd_epi16(yuOdd, blue)));
    const __m256i gEven =
        _mm256_add_epi32(_mm256_madd_epi16(yuEven, greenU), _mm256_madd_epi16(yvEven, greenV));
    const __m256i gOdd =
        _mm256_add_epi32(_mm256_madd_epi16(yuOdd, greenU), _mm256_madd_epi16(yvOdd, greenV));
    c.g = _mm256_add_epi16(AddTimes<kGreenC2.whole>(AddTimes<kGreenC1.whole>(t, u), v),
                           UpperHalves(gEven, gOdd));
    return c;
}

// Byte shuffles that interleave three planes of 16 bytes (in each 128-bit
// lane) into 48: output block k (bytes 16k to 16k + 15) is the union over
// planes p of shuffle(plane p, masks[k][p]).
struct InterleaveMasks {
    alignas(32) int8_t masks[3][3][32];
};
constexpr InterleaveMasks MakeInterleaveMasks() {
    InterleaveMasks s{};
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < 3; ++p)
            for (int j = 0; j < 16; ++j) {
                const int at = 16 * k + j;
                const int8_t from = at % 3 == p ? static_cast<int8_t>(at / 3) : int8_t{-128};
                s.masks[k][p][j] = s.masks[k][p][j + 16] = from;
            }
    return s;
}
constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

// 32 pixels of three byte planes to 96 bytes of triples.
PCD_AVX2_INLINE void StoreTriples(__m256i a, __m256i b, __m256i c, uint8_t* out) {
    const __m256i planes[3] = {a, b, c};
    __m256i block[3];
    for (int k = 0; k < 3; ++k) {
        __m256i v = _mm256_setzero_si256();
        for (int p = 0; p < 3; ++p) {
            const __m256i m =
                _mm256_load_si256(reinterpret_cast<const __m256i*>(kInterleave.masks[k][p]));
            v = _mm256_or_si256(v, _mm256_shuffle_epi8(planes[p], m));
        }
        block[k] = v;
    }
    // Lane 0 of the blocks holds pixels 0-15, lane 1 pixels 16-31.
    Store32(out, _mm256_permute2x128_si256(block[0], block[1], 0x20));
    Store32(out + 32, _mm256_permute2x128_si256(block[2], block[0], 0x30));
    Store32(out + 64, _mm256_permute2x128_si256(block[1], block[2], 0x31));
}

// Pixels are taken 32 at a time: bytes to 16-bit values by unpacking with
// zero (lane by lane, so that the pack after the arithmetic restores the
// order), the rest of the row by the plain loops.
constexpr int kStep = 32;

PCD_AVX2 void PackedBgrRowAvx2(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n,
                               uint8_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + kStep <= n; x += kStep) {
        const __m256i yy = Load32(y + x), uu = Load32(c1 + x), vv = Load32(c2 + x);
        const Colour16 lo =
            YccToRgb16(_mm256_unpacklo_epi8(yy, zero), _mm256_unpacklo_epi8(uu, zero),
                       _mm256_unpacklo_epi8(vv, zero));
        const Colour16 hi =
            YccToRgb16(_mm256_unpackhi_epi8(yy, zero), _mm256_unpackhi_epi8(uu, zero),
                       _mm256_unpackhi_epi8(vv, zero));
        StoreTriples(_mm256_packus_epi16(lo.b, hi.b), _mm256_packus_epi16(lo.g, hi.g),
                     _mm256_packus_epi16(lo.r, hi.r), out + 3 * x);
    }
    PackedBgrRowPlain(y + x, c1 + x, c2 + x, n - x, out + 3 * x);
}

PCD_AVX2 void PackedYccRowAvx2(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n,
                               uint8_t* out) {
    int x = 0;
    for (; x + kStep <= n; x += kStep)
        StoreTriples(Load32(y + x), Load32(c1 + x), Load32(c2 + x), out + 3 * x);
    PackedYccRowPlain(y + x, c1 + x, c2 + x, n - x, out + 3 * x);
}

// Gray is y + ((lumaPart y + half) >> 16), and with an even part that is
// the rounded product VPMULHRSW gives: (y (lumaPart / 2) + 2^14) >> 15.
static_assert(kLuma.part % 2 == 0 && kLuma.part / 2 <= INT16_MAX && kFixHalf == 1 << 15);

PCD_AVX2_INLINE __m256i Gray16(__m256i y) {
    return _mm256_add_epi16(y, _mm256_mulhrs_epi16(y, Words(kLuma.part / 2)));
}

PCD_AVX2 void GrayRowAvx2(const uint8_t* y, int n, uint8_t* out) {
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + kStep <= n; x += kStep) {
        const __m256i yy = Load32(y + x);
        Store32(out + x, _mm256_packus_epi16(Gray16(_mm256_unpacklo_epi8(yy, zero)),
                                             Gray16(_mm256_unpackhi_epi8(yy, zero))));
    }
    GrayRowPlain(y + x, n - x, out + x);
}

}  // namespace

void PackedBgrRow(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    if (Avx2Available())
        PackedBgrRowAvx2(y, c1, c2, n, out);
    else
        PackedBgrRowPlain(y, c1, c2, n, out);
}

void PackedYccRow(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    if (Avx2Available())
        PackedYccRowAvx2(y, c1, c2, n, out);
    else
        PackedYccRowPlain(y, c1, c2, n, out);
}

void GrayRow(const uint8_t* y, int n, uint8_t* out) {
    if (Avx2Available())
        GrayRowAvx2(y, n, out);
    else
        GrayRowPlain(y, n, out);
}

#else

void PackedBgrRow(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    PackedBgrRowPlain(y, c1, c2, n, out);
}

void PackedYccRow(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    PackedYccRowPlain(y, c1, c2, n, out);
}

void GrayRow(const uint8_t* y, int n, uint8_t* out) {
    GrayRowPlain(y, n, out);
}

#endif

}  // namespace pcd
