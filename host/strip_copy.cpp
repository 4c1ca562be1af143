// Strip copies: rows, turned columns, and a plain loop for the rest.
#include "strip_copy.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define QVHOST_SSSE3 1
#include <tmmintrin.h>
#endif

namespace host {
namespace {

// Planes are reordered in blocks of 48 bytes: 16 pixels of three planes or
// 48 of one.
constexpr int kBlockBytes = 48;

// Where each byte of an output block comes from in its input block, and
// the same as byte-shuffle masks: output vector i is the union over input
// vectors m of shuffle(input m, masks[i][m]).
struct BlockShuffle {
    uint8_t index[kBlockBytes];
    alignas(16) uint8_t masks[3][3][16];
};

// For a block of pixels `planes` bytes wide whose plane k lies at
// offsets[k]; `backward` when the output's first pixel is the input's last.
BlockShuffle MakeShuffle(int planes, const int offsets[3], bool backward) {
    BlockShuffle s{};
    const int pixels = kBlockBytes / planes;
    for (int j = 0; j < kBlockBytes; ++j) {
        const int p = j / planes;
        const int pixel = backward ? pixels - 1 - p : p;
        s.index[j] = static_cast<uint8_t>(planes * pixel + offsets[j % planes]);
    }
    for (int i = 0; i < 3; ++i)
        for (int m = 0; m < 3; ++m)
            for (int b = 0; b < 16; ++b) {
                const uint8_t from = s.index[16 * i + b];
                s.masks[i][m][b] = from / 16 == m ? from % 16 : 0x80;
            }
    return s;
}

// Reorders `blocks` blocks: input block b at in + b * inStep, output blocks
// one after the other from `out`.
using ShuffleRun = void (*)(const BlockShuffle& s, const uint8_t* in, ptrdiff_t inStep,
                            uint8_t* out, int blocks);

void ShuffleScalar(const BlockShuffle& s, const uint8_t* in, ptrdiff_t inStep, uint8_t* out,
                   int blocks) {
    for (int b = 0; b < blocks; ++b, in += inStep, out += kBlockBytes)
        for (int j = 0; j < kBlockBytes; ++j) out[j] = in[s.index[j]];
}

#ifdef QVHOST_SSSE3
__attribute__((target("ssse3"))) void ShuffleSsse3(const BlockShuffle& s, const uint8_t* in,
                                                   ptrdiff_t inStep, uint8_t* out, int blocks) {
    __m128i mask[3][3];
    for (int i = 0; i < 3; ++i)
        for (int m = 0; m < 3; ++m)
            mask[i][m] = _mm_load_si128(reinterpret_cast<const __m128i*>(s.masks[i][m]));
    for (int b = 0; b < blocks; ++b, in += inStep, out += kBlockBytes) {
        const __m128i v[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32))};
        for (int i = 0; i < 3; ++i) {
            const __m128i r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v[0], mask[i][0]),
                                                        _mm_shuffle_epi8(v[1], mask[i][1])),
                                           _mm_shuffle_epi8(v[2], mask[i][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), r);
        }
    }
}
#endif

bool HasVectorKernel() {
#ifdef QVHOST_SSSE3
    return __builtin_cpu_supports("ssse3");
#else
    return false;
#endif
}

ShuffleRun PickRun(ShuffleKernel kernel) {
#ifdef QVHOST_SSSE3
    if (kernel == ShuffleKernel::Vector && HasVectorKernel())
        return ShuffleSsse3;
#endif
    (void)kernel;
    return ShuffleScalar;
}

ShuffleRun shuffleRun = PickRun(ShuffleKernel::Vector);

// Pixel by pixel, for any steps and plane offsets.
template <int kPlanes>
void CopyEach(const StripWalk& w, uint8_t* target, size_t targetRowBytes) {
    for (int y = 0; y < w.rows; ++y) {
        const uint8_t* s = w.source + y * w.rowStep;
        uint8_t* t = target + y * targetRowBytes;
        for (int x = 0; x < w.columns; ++x, t += kPlanes) {
            const uint8_t* p = s + x * w.columnStep;
            for (int k = 0; k < kPlanes; ++k) t[k] = p[w.offsets[k]];
        }
    }
}

void CopyGeneric(const StripWalk& w, uint8_t* target, size_t targetRowBytes) {
    if (w.planes == 1)
        CopyEach<1>(w, target, targetRowBytes);
    else
        CopyEach<3>(w, target, targetRowBytes);
}

// True when every plane lies within its pixel's `planes` bytes, so that a
// run of adjacent pixels is a run of adjacent bytes.
bool Packed(const StripWalk& w) {
    for (int k = 0; k < w.planes; ++k)
        if (w.offsets[k] < 0 || w.offsets[k] >= w.planes)
            return false;
    return true;
}

bool KeepsOrder(const StripWalk& w) {
    for (int k = 0; k < w.planes; ++k)
        if (w.offsets[k] != k)
            return false;
    return true;
}

// `count` adjacent pixels from `first` (the host's first), `step` = +-planes
// bytes apart, reordered into `out`: whole blocks shuffled, the rest one by
// one.
void CopyRun(const StripWalk& w, const BlockShuffle& shuffle, const uint8_t* first, ptrdiff_t step,
             int count, uint8_t* out) {
    const int perBlock = kBlockBytes / w.planes;
    const int blocks = count / perBlock;
    if (blocks > 0) {
        // A backward block starts at the lowest address, its last pixel.
        const bool backward = step < 0;
        const uint8_t* in = backward ? first + (perBlock - 1) * step : first;
        shuffleRun(shuffle, in, backward ? -kBlockBytes : kBlockBytes, out, blocks);
    }
    StripWalk tail = w;
    tail.source = first + blocks * perBlock * step;
    tail.rows = 1;
    tail.columnStep = step;
    tail.columns = count - blocks * perBlock;
    CopyGeneric(tail, out + blocks * kBlockBytes, 0);
}

// Host rows along the buffer's rows: each row one run.
void CopyAlongRows(const StripWalk& w, uint8_t* target, size_t targetRowBytes) {
    const bool plain = w.columnStep > 0 && KeepsOrder(w);
    const BlockShuffle shuffle = MakeShuffle(w.planes, w.offsets, w.columnStep < 0);
    const size_t rowBytes = static_cast<size_t>(w.columns) * w.planes;
    for (int y = 0; y < w.rows; ++y) {
        const uint8_t* s = w.source + y * w.rowStep;
        uint8_t* t = target + y * targetRowBytes;
        if (plain)
            std::memcpy(t, s, rowBytes);
        else
            CopyRun(w, shuffle, s, w.columnStep, w.columns, t);
    }
}

// Host rows across the buffer's rows (a turned image). A chunk of host
// rows at a time: each host column's run of the buffer reordered into a
// tile, then the tile spread over the chunk's rows, each row written once
// (rows a buffer row apart share few cache sets, so they must not be
// revisited column by column).
void CopyAcrossRows(const StripWalk& w, uint8_t* target, size_t targetRowBytes) {
    constexpr int kChunk = 64;
    const BlockShuffle shuffle = MakeShuffle(w.planes, w.offsets, w.rowStep < 0);
    const size_t columnBytes = static_cast<size_t>(kChunk) * w.planes;
    // Four bytes more, for the four-byte loads below.
    thread_local std::vector<uint8_t> tile;
    tile.resize(static_cast<size_t>(w.columns) * columnBytes + 4);
    for (int y0 = 0; y0 < w.rows; y0 += kChunk) {
        const int n = std::min(kChunk, w.rows - y0);
        const uint8_t* first = w.source + y0 * w.rowStep;
        for (int x = 0; x < w.columns; ++x)
            CopyRun(w, shuffle, first + x * w.columnStep, w.rowStep, n,
                    tile.data() + x * columnBytes);
        for (int i = 0; i < n; ++i) {
            uint8_t* t = target + (y0 + i) * targetRowBytes;
            const uint8_t* c = tile.data() + static_cast<size_t>(i) * w.planes;
            if (w.planes == 1) {
                for (int x = 0; x < w.columns; ++x) t[x] = c[x * columnBytes];
                continue;
            }
            // Four bytes at a time: the fourth is the next pixel's first,
            // which that pixel then writes.
            const int last = w.columns - 1;
            for (int x = 0; x < last; ++x) std::memcpy(t + 3 * x, c + x * columnBytes, 4);
            std::memcpy(t + 3 * last, c + last * columnBytes, 3);
        }
    }
}

}  // namespace

void CopyPixels(const StripWalk& w, uint8_t* target, size_t targetRowBytes) {
    if (w.rows <= 0 || w.columns <= 0)
        return;
    const bool packed = Packed(w);
    if (packed && (w.columnStep == w.planes || w.columnStep == -w.planes))
        CopyAlongRows(w, target, targetRowBytes);
    else if (packed && (w.rowStep == w.planes || w.rowStep == -w.planes))
        CopyAcrossRows(w, target, targetRowBytes);
    else
        CopyGeneric(w, target, targetRowBytes);
}

bool VectorKernelAvailable() {
    return HasVectorKernel();
}

void UseShuffleKernel(ShuffleKernel kernel) {
    shuffleRun = PickRun(kernel);
}

}  // namespace host
