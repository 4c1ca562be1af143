#include "upsample.h"

#include "bytes.h"

namespace pcd {
namespace {

// `pairs` pairs of output bytes from half-size rows r0 and r1: the even
// byte under a column, the odd one between it and the next.
template <bool OddRow>
void PairsRow(const uint8_t* __restrict r0, const uint8_t* __restrict r1, int pairs,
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
    // Whole pairs with a right neighbour: a plain indexed loop over
    // restrict pointers, which the compiler vectorises.
    const int pairsEnd = (x1 & ~1) < 2 * (wc - 1) ? (x1 & ~1) : 2 * (wc - 1);
    if (x < pairsEnd) {
        PairsRow<OddRow>(r0 + (x >> 1), r1 + (x >> 1), (pairsEnd - x) >> 1, out);
        out += pairsEnd - x;
        x = pairsEnd;
    }
    for (; x < x1; ++x) {
        const int cx = x >> 1;
        const int cx1 = cx + 1 < wc ? cx + 1 : cx;
        *out++ = (x & 1) ? odd(cx, cx1) : even(cx);
    }
}

}  // namespace

void UpRow(const Plane& in, int y, uint8_t* dst) {
    const int w = in.width;
    const int sy = y >> 1;
    const uint8_t* r0 = in.Row(sy);
    if ((y & 1) == 0) {
        for (int x = 0; x < w - 1; ++x) {
            dst[2 * x] = r0[x];
            dst[2 * x + 1] = static_cast<uint8_t>((r0[x] + r0[x + 1] + 1) >> 1);
        }
        dst[2 * w - 2] = dst[2 * w - 1] = r0[w - 1];
    } else {
        const uint8_t* r1 = in.Row(sy + 1 < in.fullHeight ? sy + 1 : sy);
        for (int x = 0; x < w - 1; ++x) {
            const int a = r0[x], b = r0[x + 1], c = r1[x], d = r1[x + 1];
            dst[2 * x] = static_cast<uint8_t>((a + c + 1) >> 1);
            dst[2 * x + 1] = static_cast<uint8_t>((a + b + c + d + 2) >> 2);
        }
        dst[2 * w - 2] = dst[2 * w - 1] = static_cast<uint8_t>((r0[w - 1] + r1[w - 1] + 1) >> 1);
    }
}

void AddResidual(uint8_t* dst, const int8_t* res, int n) {
    for (int x = 0; x < n; ++x) dst[x] = Clamp255(dst[x] + res[x]);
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
