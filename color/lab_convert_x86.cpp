/* lab_convert_x86.cpp - the conversion with AVX2, blocks of up to 128 pixels.
 *
 * Same arithmetic as the scalar kernel, lane by lane, 8 pixels per vector:
 * - Every product of two 32-bit values is formed exactly in 64 bits
 *   (VPMULDQ on the even lanes and on the odd lanes moved down). A value
 *   that is multiplied by a Frac is first multiplied by 4, so that the upper
 *   half of the 64-bit product is floor(value * frac / 2^30) itself; this
 *   needs the value below 2^29 in magnitude, which the decoded chroma and
 *   every linearTable entry of a built record are by far (a test checks).
 * - The decode splits each scale into its upper bits and its low 14 bits:
 *   v * s / 2^14 = v * (s >> 14) + v * (s & 0x3FFF) / 2^14, both products
 *   exact in 32 bits for 8-bit v, and the floor taken by an arithmetic shift.
 * - Sums wrap in 32 bits as the scalar kernel's do; the limits to 0..255 are
 *   the saturating packs.
 * - Table lookups are scalar loads: each block's indexes go to a scratch
 *   area on the stack, are replaced there by their entries and read back.
 *   VPGATHERDD and lane inserts both cost several times as much here.
 * The functions are compiled for AVX2 one by one and chosen at run time. */
#include <stdint.h>

#include "color/lab.h"
#include "color/lab_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define ZUZ_AVX2 __attribute__((target("avx2")))

namespace {

constexpr uint32_t kBlock = 128; /* pixels per block, a multiple of 8 */

/* The values to look up (for their signs) and their indexes, replaced in
 * place by the table entries; one row per colour component. */
struct alignas(32) Scratch {
    int32_t raw[3][kBlock];
    int32_t entry[3][kBlock];
};

/* Replaces each of `count` indexes (a multiple of 4) by its table entry.
 * The empty asm keeps the loads one by one in general registers, where the
 * compiler would otherwise build lane extracts and inserts. */
void LookUp(const Fixed* table, int32_t* entries, uint32_t count) {
    for (uint32_t k = 0; k < count; k += 4) {
        int32_t* e = entries + k;
        uintptr_t i0 = static_cast<uint32_t>(e[0]), i1 = static_cast<uint32_t>(e[1]),
                  i2 = static_cast<uint32_t>(e[2]), i3 = static_cast<uint32_t>(e[3]);
        __asm__("" : "+r"(i0), "+r"(i1), "+r"(i2), "+r"(i3));
        e[0] = table[i0];
        e[1] = table[i1];
        e[2] = table[i2];
        e[3] = table[i3];
    }
}

ZUZ_AVX2 inline __m256i Load(const int32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

ZUZ_AVX2 inline void Store(int32_t* p, __m256i v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
}

/* min((|raw| + half) >> shift, last), |raw| unsigned as in the scalar kernel. */
ZUZ_AVX2 inline __m256i Index(__m256i raw, __m256i half, int shift, __m256i last) {
    return _mm256_min_epu32(_mm256_srli_epi32(_mm256_add_epi32(_mm256_abs_epi32(raw), half), shift),
                            last);
}

/* The entry, negated where raw is negative; raw | 1 keeps zero positive. */
ZUZ_AVX2 inline __m256i Signed(__m256i entry, __m256i raw) {
    return _mm256_sign_epi32(entry, _mm256_or_si256(raw, _mm256_set1_epi32(1)));
}

/* floor(v * scale / 2^14) with scale = high * 2^14 + low. */
ZUZ_AVX2 inline __m256i Decode(__m256i v, __m256i high, __m256i low) {
    return _mm256_add_epi32(_mm256_mullo_epi32(v, high),
                            _mm256_srai_epi32(_mm256_mullo_epi32(v, low), 14));
}

/* The upper halves of the even lanes' and the odd lanes' 64-bit results,
 * back in lane order. */
ZUZ_AVX2 inline __m256i Join(__m256i even, __m256i odd) {
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA);
}

ZUZ_AVX2 inline __m256i OddLanes(__m256i v) {
    return _mm256_srli_epi64(v, 32);
}

/* Photo YCC bytes to R', G', B' and their linearTable indexes. */
ZUZ_AVX2 void DecodeBlock(const uint8_t* pixels, uint32_t count, const LabTables* tables,
                          Scratch& s) {
    const __m256i greenC1 = _mm256_set1_epi32(tables->greenFromC1);
    const __m256i greenC2 = _mm256_set1_epi32(tables->greenFromC2);
    const __m256i lumaHigh = _mm256_set1_epi32(tables->lumaScale >> 14);
    const __m256i lumaLow = _mm256_set1_epi32(tables->lumaScale & 0x3FFF);
    const __m256i c1High = _mm256_set1_epi32(tables->chroma1Scale >> 14);
    const __m256i c1Low = _mm256_set1_epi32(tables->chroma1Scale & 0x3FFF);
    const __m256i c2High = _mm256_set1_epi32(tables->chroma2Scale >> 14);
    const __m256i c2Low = _mm256_set1_epi32(tables->chroma2Scale & 0x3FFF);
    const __m256i c1Zero = _mm256_set1_epi32(156), c2Zero = _mm256_set1_epi32(137);
    const __m256i half = _mm256_set1_epi32(128), last = _mm256_set1_epi32(1023);
    /* Pixels 0-3 are bytes 0-11 of the low half, pixels 4-7 bytes 4-15 of
     * the high half (loaded from byte 8): each byte to its own lane. */
    const __m256i takeY =
        _mm256_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1, 4, -1, -1, -1,
                         7, -1, -1, -1, 10, -1, -1, -1, 13, -1, -1, -1);
    const __m256i takeC1 =
        _mm256_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1, 5, -1, -1, -1,
                         8, -1, -1, -1, 11, -1, -1, -1, 14, -1, -1, -1);
    const __m256i takeC2 =
        _mm256_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1, 6, -1, -1, -1,
                         9, -1, -1, -1, 12, -1, -1, -1, 15, -1, -1, -1);
    for (uint32_t n = 0; n < count; n += 8, pixels += 24) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 8));
        const __m256i bytes = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);

        const __m256i luma = Decode(_mm256_shuffle_epi8(bytes, takeY), lumaHigh, lumaLow);
        const __m256i c1 =
            Decode(_mm256_sub_epi32(_mm256_shuffle_epi8(bytes, takeC1), c1Zero), c1High, c1Low);
        const __m256i c2 =
            Decode(_mm256_sub_epi32(_mm256_shuffle_epi8(bytes, takeC2), c2Zero), c2High, c2Low);

        /* floor(C1 * greenFromC1 / 2^30) + floor(C2 * greenFromC2 / 2^30). */
        const __m256i c1x4 = _mm256_slli_epi32(c1, 2), c2x4 = _mm256_slli_epi32(c2, 2);
        const __m256i even =
            _mm256_add_epi32(_mm256_mul_epi32(c1x4, greenC1), _mm256_mul_epi32(c2x4, greenC2));
        const __m256i odd = _mm256_add_epi32(_mm256_mul_epi32(OddLanes(c1x4), greenC1),
                                             _mm256_mul_epi32(OddLanes(c2x4), greenC2));

        const __m256i red = _mm256_add_epi32(luma, c2);
        const __m256i green = _mm256_sub_epi32(luma, Join(even, odd));
        const __m256i blue = _mm256_add_epi32(luma, c1);
        Store(s.raw[0] + n, red);
        Store(s.raw[1] + n, green);
        Store(s.raw[2] + n, blue);
        Store(s.entry[0] + n, Index(red, half, 8, last));
        Store(s.entry[1] + n, Index(green, half, 8, last));
        Store(s.entry[2] + n, Index(blue, half, 8, last));
    }
}

/* One matrix row: three products floored one by one, then added. The
 * even lanes' results build up in the upper halves of `even`, the odd
 * lanes' in those of `odd`; 32-bit additions keep the halves apart. */
ZUZ_AVX2 inline __m256i MatrixRow(__m256i r, __m256i rOdd, __m256i g, __m256i gOdd, __m256i b,
                                  __m256i bOdd, const Frac* row) {
    const __m256i mr = _mm256_set1_epi32(row[0]), mg = _mm256_set1_epi32(row[1]),
                  mb = _mm256_set1_epi32(row[2]);
    const __m256i even =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mul_epi32(r, mr), _mm256_mul_epi32(g, mg)),
                         _mm256_mul_epi32(b, mb));
    const __m256i odd =
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mul_epi32(rOdd, mr), _mm256_mul_epi32(gOdd, mg)),
                         _mm256_mul_epi32(bOdd, mb));
    return Join(even, odd);
}

/* Linear R, G, B to X, Y, Z and their labCurveTable indexes. */
ZUZ_AVX2 void MatrixBlock(uint32_t count, const LabTables* tables, Scratch& s) {
    const __m256i half = _mm256_set1_epi32(64), last = _mm256_set1_epi32(3071);
    const Frac* m = tables->xyzFromRgb;
    for (uint32_t n = 0; n < count; n += 8) {
        const __m256i r = _mm256_slli_epi32(Signed(Load(s.entry[0] + n), Load(s.raw[0] + n)), 2);
        const __m256i g = _mm256_slli_epi32(Signed(Load(s.entry[1] + n), Load(s.raw[1] + n)), 2);
        const __m256i b = _mm256_slli_epi32(Signed(Load(s.entry[2] + n), Load(s.raw[2] + n)), 2);
        const __m256i rOdd = OddLanes(r), gOdd = OddLanes(g), bOdd = OddLanes(b);
        const __m256i x = MatrixRow(r, rOdd, g, gOdd, b, bOdd, m);
        const __m256i y = MatrixRow(r, rOdd, g, gOdd, b, bOdd, m + 3);
        const __m256i z = MatrixRow(r, rOdd, g, gOdd, b, bOdd, m + 6);
        Store(s.raw[0] + n, x);
        Store(s.raw[1] + n, y);
        Store(s.raw[2] + n, z);
        Store(s.entry[0] + n, Index(x, half, 7, last));
        Store(s.entry[1] + n, Index(y, half, 7, last));
        Store(s.entry[2] + n, Index(z, half, 7, last));
    }
}

/* fX, fY, fZ to the L, a and b bytes, written over the pixels. */
ZUZ_AVX2 void OutputBlock(uint8_t* pixels, uint32_t count, const LabTables* tables,
                          const Scratch& s) {
    const __m256i lightness = _mm256_set1_epi32(tables->lightnessScale);
    const __m256i k116 = _mm256_set1_epi32(116), k500 = _mm256_set1_epi32(500),
                  k200 = _mm256_set1_epi32(200);
    const __m256i sixteen = _mm256_set1_epi32(1048576);
    const __m256i offset = _mm256_set1_epi32(0x808000); /* 128.5 */
    const __m256i roundHalf = _mm256_set1_epi64x(int64_t{1} << 31);
    /* After the packs each half holds L0-3, a0-3, b0-3, b0-3: interleave
     * them, then close the gap between the halves. */
    const __m256i interleave =
        _mm256_setr_epi8(0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, -1, -1, -1, -1, 0, 4, 8, 1, 5, 9, 2,
                         6, 10, 3, 7, 11, -1, -1, -1, -1);
    const __m256i joinHalves = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    for (uint32_t n = 0; n < count; n += 8, pixels += 24) {
        const __m256i fx = Signed(Load(s.entry[0] + n), Load(s.raw[0] + n));
        const __m256i fy = Signed(Load(s.entry[1] + n), Load(s.raw[1] + n));
        const __m256i fz = Signed(Load(s.entry[2] + n), Load(s.raw[2] + n));

        /* L: the upper half of (116 fY - 16.0) * lightnessScale + 2^31. */
        const __m256i t = _mm256_sub_epi32(_mm256_mullo_epi32(fy, k116), sixteen);
        const __m256i lEven = _mm256_add_epi64(_mm256_mul_epi32(t, lightness), roundHalf);
        const __m256i lOdd = _mm256_add_epi64(_mm256_mul_epi32(OddLanes(t), lightness), roundHalf);
        const __m256i l = Join(lEven, lOdd);
        const __m256i a = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(fx, fy), k500), offset), 16);
        const __m256i b = _mm256_srai_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(fy, fz), k200), offset), 16);

        /* Signed saturation to 16 bits, then unsigned to 8: 0..255. */
        const __m256i la = _mm256_packs_epi32(l, a);
        const __m256i bb = _mm256_packs_epi32(b, b);
        const __m256i packed = _mm256_shuffle_epi8(_mm256_packus_epi16(la, bb), interleave);
        const __m256i joined = _mm256_permutevar8x32_epi32(packed, joinHalves);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm256_castsi256_si128(joined));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pixels + 16),
                         _mm256_extracti128_si256(joined, 1));
    }
}

ZUZ_AVX2 void ConvertAvx2(uint8_t* pixels, uint32_t count, const LabTables* tables) {
    Scratch s;
    uint32_t whole = count & ~7u;
    while (whole > 0) {
        const uint32_t n = whole < kBlock ? whole : kBlock;
        DecodeBlock(pixels, n, tables, s);
        for (int c = 0; c < 3; ++c) LookUp(tables->linearTable, s.entry[c], n);
        MatrixBlock(n, tables, s);
        for (int c = 0; c < 3; ++c) LookUp(tables->labCurveTable, s.entry[c], n);
        OutputBlock(pixels, n, tables, s);
        pixels += 3 * n;
        whole -= n;
    }
    ConvertYccToLabScalar(pixels, count & 7u, tables);
}

}  // namespace

bool LabVectorKernelAvailable() {
    return __builtin_cpu_supports("avx2");
}

void ConvertYccToLabVector(uint8_t* pixels, uint32_t count, const LabTables* tables) {
    ConvertAvx2(pixels, count, tables);
}

#else

bool LabVectorKernelAvailable() {
    return false;
}

void ConvertYccToLabVector(uint8_t* pixels, uint32_t count, const LabTables* tables) {
    ConvertYccToLabScalar(pixels, count, tables);
}

#endif
