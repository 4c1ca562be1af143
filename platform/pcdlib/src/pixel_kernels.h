// pixel_kernels.h - the vector kernels of pixel_rows.h written once over a
// vector width: `Ops` gives the vector type and its operations (Avx2Ops
// here, Avx512Ops in pixel_rows_avx512.cpp). Included only by the files
// compiled for those instruction sets.
#ifndef PCDLIB_SRC_PIXEL_KERNELS_H
#define PCDLIB_SRC_PIXEL_KERNELS_H

#include <immintrin.h>

#include <cstdint>

#include "colour.h"
#include "pixel_rows.h"

namespace pcd {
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

// Gray is y + ((lumaPart y + half) >> 16), and with an even part that is
// the rounded product VPMULHRSW gives: (y (lumaPart / 2) + 2^14) >> 15.
static_assert(kLuma.part % 2 == 0 && kLuma.part / 2 <= INT16_MAX && kFixHalf == 1 << 15);

// (low, high) in every 32-bit lane: the factors of a VPMADDWD.
constexpr int32_t WordPair(int low, int high) {
    return static_cast<int32_t>((static_cast<uint32_t>(low) & 0xFFFF) |
                                (static_cast<uint32_t>(high) << 16));
}

// 32-bit lane j holds (a, b) of the lane's even (odd) 16-bit element 2j
// (2j + 1).
template <typename Ops, typename V>
inline V EvenPairs(V a, V b) {
    return Ops::OddWordsOf(a, Ops::Shl32By16(b));
}
template <typename Ops, typename V>
inline V OddPairs(V a, V b) {
    return Ops::OddWordsOf(Ops::Shr32By16(a), b);
}
// The upper halves of the even and the odd elements' 32-bit sums (each
// sum >> 16), back in element order.
template <typename Ops, typename V>
inline V UpperHalves(V even, V odd) {
    return Ops::OddWordsOf(Ops::Shr32By16(even), odd);
}

// t + w x in 16 bits, for a whole number of units known when compiling.
template <typename Ops, int W, typename V>
inline V AddTimes(V t, V x) {
    if constexpr (W == 0)
        return t;
    else if constexpr (W == 1)
        return Ops::Add16(t, x);
    else if constexpr (W == -1)
        return Ops::Sub16(t, x);
    else
        return Ops::Add16(t, Ops::Mul16(x, Ops::Words(W)));
}

template <typename Ops>
struct Colour16 {
    typename Ops::V b, g, r;
};

// Blue, green and red of a vector of 16-bit Y, C1, C2, before the limit to
// 0-255.
template <typename Ops, typename V>
inline Colour16<Ops> YccToRgb16(V y, V c1, V c2) {
    const V yb = Ops::Add16(y, Ops::Words(kBias));
    const V u = Ops::Sub16(c1, Ops::Words(kNeutralC1));
    const V v = Ops::Sub16(c2, Ops::Words(kNeutralC2));
    const V yuEven = EvenPairs<Ops>(yb, u), yuOdd = OddPairs<Ops>(yb, u);
    const V yvEven = EvenPairs<Ops>(yb, v), yvOdd = OddPairs<Ops>(yb, v);
    const V t = Ops::Sub16(y, Ops::Words(kBiasUnits));
    const V red = Ops::Dwords(WordPair(kLuma.part, kRed.part));
    const V blue = Ops::Dwords(WordPair(kLuma.part, kBlue.part));
    const V greenU = Ops::Dwords(WordPair(kLuma.part, kGreenC1.part));
    const V greenV = Ops::Dwords(WordPair(0, kGreenC2.part));
    Colour16<Ops> c;
    c.r = Ops::Add16(AddTimes<Ops, kRed.whole>(t, v),
                     UpperHalves<Ops>(Ops::Madd(yvEven, red), Ops::Madd(yvOdd, red)));
    c.b = Ops::Add16(AddTimes<Ops, kBlue.whole>(t, u),
                     UpperHalves<Ops>(Ops::Madd(yuEven, blue), Ops::Madd(yuOdd, blue)));
    const V gEven = Ops::Add32(Ops::Madd(yuEven, greenU), Ops::Madd(yvEven, greenV));
    const V gOdd = Ops::Add32(Ops::Madd(yuOdd, greenU), Ops::Madd(yvOdd, greenV));
    c.g = Ops::Add16(AddTimes<Ops, kGreenC2.whole>(AddTimes<Ops, kGreenC1.whole>(t, u), v),
                     UpperHalves<Ops>(gEven, gOdd));
    return c;
}

// Pixels are taken a vector of bytes at a time: bytes to 16-bit values by
// unpacking with zero (lane by lane, so that the pack after the arithmetic
// restores the order), the rest of the row by the plain loops.
template <typename Ops>
void PackedBgrKernel(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    using V = typename Ops::V;
    const V zero = Ops::Zero();
    int x = 0;
    for (; x + Ops::kBytes <= n; x += Ops::kBytes) {
        const V yy = Ops::Load(y + x), uu = Ops::Load(c1 + x), vv = Ops::Load(c2 + x);
        const Colour16<Ops> lo = YccToRgb16<Ops>(Ops::UnpackLo8(yy, zero), Ops::UnpackLo8(uu, zero),
                                                 Ops::UnpackLo8(vv, zero));
        const Colour16<Ops> hi = YccToRgb16<Ops>(Ops::UnpackHi8(yy, zero), Ops::UnpackHi8(uu, zero),
                                                 Ops::UnpackHi8(vv, zero));
        Ops::StoreTriples(Ops::PackUs16(lo.b, hi.b), Ops::PackUs16(lo.g, hi.g),
                          Ops::PackUs16(lo.r, hi.r), out + 3 * x);
    }
    PackedBgrRowPlain(y + x, c1 + x, c2 + x, n - x, out + 3 * x);
}

template <typename Ops>
void PackedYccKernel(const uint8_t* y, const uint8_t* c1, const uint8_t* c2, int n, uint8_t* out) {
    int x = 0;
    for (; x + Ops::kBytes <= n; x += Ops::kBytes)
        Ops::StoreTriples(Ops::Load(y + x), Ops::Load(c1 + x), Ops::Load(c2 + x), out + 3 * x);
    PackedYccRowPlain(y + x, c1 + x, c2 + x, n - x, out + 3 * x);
}

template <typename Ops>
void GrayKernel(const uint8_t* y, int n, uint8_t* out) {
    using V = typename Ops::V;
    const V zero = Ops::Zero();
    const V part = Ops::Words(kLuma.part / 2);
    int x = 0;
    for (; x + Ops::kBytes <= n; x += Ops::kBytes) {
        const V yy = Ops::Load(y + x);
        const V lo = Ops::UnpackLo8(yy, zero), hi = Ops::UnpackHi8(yy, zero);
        Ops::Store(out + x, Ops::PackUs16(Ops::Add16(lo, Ops::MulHrs16(lo, part)),
                                          Ops::Add16(hi, Ops::MulHrs16(hi, part))));
    }
    GrayRowPlain(y + x, n - x, out + x);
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

inline void Store32(uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// 32 pixels of three byte planes to 96 bytes of triples.
inline void StoreTriples32(__m256i a, __m256i b, __m256i c, uint8_t* out) {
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

}  // namespace
}  // namespace pcd

#endif
