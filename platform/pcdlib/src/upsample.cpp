#include "upsample.h"

#include <algorithm>

#include "bytes.h"
#include "cpu.h"

#ifdef PCD_AVX2_KERNELS
#include <immintrin.h>
#endif

namespace pcd {
namespace {

// `pairs` pairs of output bytes from half-size rows r0 and r1: the even
// byte under a column, the odd one between it and the next. Reads r0 and
// r1 up to index `pairs`.
template <bool OddRow>
void PairsRowPlain(const uint8_t* __restrict r0, const uint8_t* __restrict r1, int pairs,
                   uint8_t* __restrict out) {
    for (int i = 0; i < pairs; ++i) {
        const unsigned a = r0[i], b = r0[i + 1];
        if (OddRow) {
            const unsigned c = r1[i], d = r1[i + 1];
            out[2 * i] = static_cast<uint8_t>((a + c + 1) >> 1);
            out[2 * i + 1] = static_cast<uint8_t>((a + b + c + d + 2) >> 2);
        } else {
            out[2 * i] = static_cast<uint8_t>(a);
            out[2 * i + 1] = static_cast<uint8_t>((a + b + 1) >> 1);
        }
    }
}

void AddResidualPlain(uint8_t* dst, const int8_t* res, int n) {
    for (int x = 0; x < n; ++x) dst[x] = Clamp255(dst[x] + res[x]);
}

#ifdef PCD_AVX2_KERNELS

PCD_AVX2_INLINE __m256i Load32(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
PCD_AVX2_INLINE void Store32(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}

// (a + b + c + d + 2) >> 2 from byte averages, which round up: the average
// of t1 = avg(a, b) and t2 = avg(c, d) is one too high exactly where a pair
// sum was odd and t1 + t2 is odd.
PCD_AVX2_INLINE __m256i AverageOfFour(__m256i a, __m256i b, __m256i c, __m256i d) {
    const __m256i t1 = _mm256_avg_epu8(a, b), t2 = _mm256_avg_epu8(c, d);
    const __m256i oddSums = _mm256_or_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d));
    const __m256i over =
        _mm256_and_si256(_mm256_and_si256(oddSums, _mm256_xor_si256(t1, t2)), _mm256_set1_epi8(1));
    return _mm256_sub_epi8(_mm256_avg_epu8(t1, t2), over);
}

// With dst - 128 as a signed byte, the signed saturating add is the clamp
// of dst + res to 0-255.
PCD_AVX2_INLINE __m256i PlusResidual(__m256i dst, __m256i res) {
    const __m256i flip = _mm256_set1_epi8(-128);
    return _mm256_xor_si256(_mm256_adds_epi8(_mm256_xor_si256(dst, flip), res), flip);
}

// 32 pairs at a time: even and odd bytes interleaved lane by lane, the
// lanes put back in order by the stores; with the residuals of the 64
// bytes added when there are any.
template <bool OddRow, bool Residuals>
PCD_AVX2 void PairsRowAvx2(const uint8_t* r0, const uint8_t* r1, int pairs, const int8_t* res,
                           uint8_t* out) {
    int i = 0;
    for (; i + 32 <= pairs; i += 32) {
        const __m256i a = Load32(r0 + i), b = Load32(r0 + i + 1);
        __m256i even = a, odd = _mm256_avg_epu8(a, b);
        if (OddRow) {
            const __m256i c = Load32(r1 + i), d = Load32(r1 + i + 1);
            even = _mm256_avg_epu8(a, c);
            odd = AverageOfFour(a, b, c, d);
        }
        const __m256i low = _mm256_unpacklo_epi8(even, odd), high = _mm256_unpackhi_epi8(even, odd);
        __m256i first = _mm256_permute2x128_si256(low, high, 0x20);
        __m256i second = _mm256_permute2x128_si256(low, high, 0x31);
        if (Residuals) {
            first = PlusResidual(first, Load32(res + 2 * i));
            second = PlusResidual(second, Load32(res + 2 * i + 32));
        }
        Store32(out + 2 * i, first);
        Store32(out + 2 * i + 32, second);
    }
    PairsRowPlain<OddRow>(r0 + i, r1 + i, pairs - i, out + 2 * i);
    if (Residuals)
        AddResidualPlain(out + 2 * i, res + 2 * i, 2 * (pairs - i));
}

PCD_AVX2 void AddResidualAvx2(uint8_t* dst, const int8_t* res, int n) {
    int x = 0;
    for (; x + 32 <= n; x += 32) Store32(dst + x, PlusResidual(Load32(dst + x), Load32(res + x)));
    AddResidualPlain(dst + x, res + x, n - x);
}

#endif

// The pairs plus `res` (2 * pairs residuals) when it is not null.
template <bool OddRow>
void PairsRow(const uint8_t* r0, const uint8_t* r1, int pairs, const int8_t* res, uint8_t* out) {
#ifdef PCD_AVX2_KERNELS
    if (Avx2Available()) {
        if (res != nullptr)
            PairsRowAvx2<OddRow, true>(r0, r1, pairs, res, out);
        else
            PairsRowAvx2<OddRow, false>(r0, r1, pairs, nullptr, out);
        return;
    }
#endif
    PairsRowPlain<OddRow>(r0, r1, pairs, out);
    if (res != nullptr)
        AddResidualPlain(out, res, 2 * pairs);
}

// Columns [x0, x1) of the upsampled row between half-size rows r0 and r1
// (the odd full-size rows average them; even ones take r0).
template <bool OddRow>
void ChromaSpanRows(const uint8_t* r0, const uint8_t* r1, int wc, int x0, int x1, uint8_t* out) {
    auto even = [&](int cx) -> uint8_t {
        return OddRow ? static_cast<uint8_t>((r0[cx] + r1[cx] + 1) >> 1) : r0[cx];
    };
    auto odd = [&](int cx, int cx1) -> uint8_t {
        return OddRow ? static_cast<uint8_t>((r0[cx] + r0[cx1] + r1[cx] + r1[cx1] + 2) >> 2)
                      : static_cast<uint8_t>((r0[cx] + r0[cx1] + 1) >> 1);
    };
    int x = x0;
    if ((x & 1) != 0 && x < x1) {
        const int cx = x >> 1;
        *out++ = odd(cx, cx + 1 < wc ? cx + 1 : cx);
        ++x;
    }
    // Whole pairs with a right neighbour.
    const int pairsEnd = (x1 & ~1) < 2 * (wc - 1) ? (x1 & ~1) : 2 * (wc - 1);
    if (x < pairsEnd) {
        PairsRow<OddRow>(r0 + (x >> 1), r1 + (x >> 1), (pairsEnd - x) >> 1, nullptr, out);
        out += pairsEnd - x;
        x = pairsEnd;
    }
    for (; x < x1; ++x) {
        const int cx = x >> 1;
        const int cx1 = cx + 1 < wc ? cx + 1 : cx;
        *out++ = (x & 1) ? odd(cx, cx1) : even(cx);
    }
}

// Row y of the upsampling, plus `res` when it is not null.
void UpRowAndAdd(const Plane& in, int y, const int8_t* res, uint8_t* dst) {
    const int w = in.width;
    const int sy = y >> 1;
    const uint8_t* r0 = in.Row(sy);
    if ((y & 1) == 0) {
        PairsRow<false>(r0, r0, w - 1, res, dst);
        dst[2 * w - 2] = dst[2 * w - 1] = r0[w - 1];
    } else {
        const uint8_t* r1 = in.Row(sy + 1 < in.fullHeight ? sy + 1 : sy);
        PairsRow<true>(r0, r1, w - 1, res, dst);
        dst[2 * w - 2] = dst[2 * w - 1] = static_cast<uint8_t>((r0[w - 1] + r1[w - 1] + 1) >> 1);
    }
    if (res != nullptr)
        AddResidualPlain(dst + 2 * w - 2, res + 2 * w - 2, 2);
}

}  // namespace

void RowsBelow(int y0, int y1, int full, int* from, int* to) {
    if (y1 <= y0) {
        *from = *to = 0;
        return;
    }
    *from = y0 >> 1;
    *to = std::min(((y1 - 1) >> 1) + 2, full);
}

void UpRow(const Plane& in, int y, uint8_t* dst) {
    UpRowAndAdd(in, y, nullptr, dst);
}

void UpRowPlusResidual(const Plane& in, int y, const int8_t* res, uint8_t* dst) {
    UpRowAndAdd(in, y, res, dst);
}

void AddResidual(uint8_t* dst, const int8_t* res, int n) {
#ifdef PCD_AVX2_KERNELS
    if (Avx2Available()) {
        AddResidualAvx2(dst, res, n);
        return;
    }
#endif
    AddResidualPlain(dst, res, n);
}

void ChromaSpan(const Plane& c, int y, int x0, int x1, uint8_t* out) {
    const int cy = y >> 1;
    const uint8_t* r0 = c.Row(cy);
    const uint8_t* r1 = c.Row(cy + 1 < c.fullHeight ? cy + 1 : cy);
    if ((y & 1) == 0)
        ChromaSpanRows<false>(r0, r1, c.width, x0, x1, out);
    else
        ChromaSpanRows<true>(r0, r1, c.width, x0, x1, out);
}

}  // namespace pcd
