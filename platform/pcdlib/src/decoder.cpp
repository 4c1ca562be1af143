/*
 * Opens a picture source, works out which resolution levels it holds, and decodes a requested
 * rectangle into the caller's buffer as gray, YCC or blue-green-red bytes. Levels up to kLevelBase
 * are copied from plain planes; the two above are built by upsampling the level below and adding
 * Huffman-coded residuals row by row. Read serves a request from whole cached planes, or, when a
 * level exceeds the memory limit, from an index of row positions that lets DecodeBand decode just
 * the wanted rows. Both paths end in Deliver. BASE*4 has to be walked before BASE*16 is prepared,
 * because its end position can correct where the BASE*16 sectors are looked for. Errors other than
 * abort and lack of memory are remembered per level in failed_.
 */
#include "decoder.h"

#include <cmath>
#include <cstring>

#include "bytes.h"

// Clones chosen at load time need ifunc, which Windows binaries lack.
#ifdef _WIN32
#define PCD_AVX2_CLONES
#else
#define PCD_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace pcd {
namespace {

// ---- colour decoding ----------------------------------------------------------
// 16.16 fixed point: factor = round(f * 65536) for 1.3584 (Y), 1.8215
// (C2 to R), 0.4302726 and 0.9271435 (C1 and C2 to G), 2.2179 (C1 to B);
// the +32768 of the luma term rounds the sum, which is then clipped.
constexpr int32_t kFy = 89024;
constexpr int32_t kFr = 119374;
constexpr int32_t kFg1 = 28198;
constexpr int32_t kFg2 = 60761;
constexpr int32_t kFb = 145352;

// The right shift drops the fraction, and the 32768 from Luma has already turned that into
// rounding. For y = 100, 8902400 + 32768 = 8935168, which shifts to 136 (1.3584 * 100 = 135.84).
// Clipping comes after the shift, so sums below 0 or above 255 saturate instead of wrapping in the
// byte.
inline uint8_t Clip16(int32_t v) {
    v >>= 16;
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}
inline int32_t Luma(int y) {
    return kFy * y + 32768;
}

// ---- upsampling --------------------------------------------------------------
// Row y of the 2x upsampling of `in` (2 * in.width values): even rows and
// columns copy, odd ones average their neighbours with rounding, the last
// row and column replicated.
void UpRow(const Plane& in, int y, uint8_t* dst) {
    const int w = in.width;
    const int sy = y >> 1;
    const uint8_t* r0 = in.Row(sy);
    if ((y & 1) == 0) {
        // Stops one short of the last column, which has no right neighbour and is replicated
        // below. An input row 10, 13 becomes 10, 12, 13, 13, since (10 + 13 + 1) >> 1 = 12.
        for (int x = 0; x < w - 1; ++x) {
            dst[2 * x] = r0[x];
            dst[2 * x + 1] = static_cast<uint8_t>((r0[x] + r0[x + 1] + 1) >> 1);
        }
        dst[2 * w - 2] = dst[2 * w - 1] = r0[w - 1];
    } else {
        // The bottom edge is judged by fullHeight, the height of the whole plane, not by the rows
        // a band happens to hold. Output row 5 averages input rows 2 and 3; the last output row
        // averages the last input row with itself.
        const uint8_t* r1 = in.Row(sy + 1 < in.fullHeight ? sy + 1 : sy);
        for (int x = 0; x < w - 1; ++x) {
            const int a = r0[x], b = r0[x + 1], c = r1[x], d = r1[x + 1];
            dst[2 * x] = static_cast<uint8_t>((a + c + 1) >> 1);
            dst[2 * x + 1] = static_cast<uint8_t>((a + b + c + d + 2) >> 2);
        }
        dst[2 * w - 2] = dst[2 * w - 1] = static_cast<uint8_t>((r0[w - 1] + r1[w - 1] + 1) >> 1);
    }
}

// The sum is formed in int and then clipped, so 250 + 10 is stored as 255 and 5 - 9 as 0.
void AddResidual(uint8_t* dst, const int8_t* res, int n) {
    for (int x = 0; x < n; ++x) {
        const int v = dst[x] + res[x];
        dst[x] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

// Chroma of full-size row y, columns [x0, x1), from a half-size plane,
// upsampled the same way as the levels.
template <bool OddRow>
void ChromaSpanRows(const uint8_t* r0, const uint8_t* r1, int wc, int x0, int x1, uint8_t* out) {
    // Value at an even output column: the chroma sample itself on even rows, the mean of two rows
    // on odd ones. OddRow is a template argument, so the choice costs nothing inside the loops.
    auto even = [&](int cx) -> uint8_t {
        return OddRow ? static_cast<uint8_t>((r0[cx] + r1[cx] + 1) >> 1) : r0[cx];
    };
    // Value between two chroma columns. The caller passes cx1 equal to cx at the right edge, which
    // replicates the last column.
    auto odd = [&](int cx, int cx1) -> uint8_t {
        return OddRow ? static_cast<uint8_t>((r0[cx] + r0[cx1] + r1[cx] + r1[cx1] + 2) >> 2)
                      : static_cast<uint8_t>((r0[cx] + r0[cx1] + 1) >> 1);
    };
    int x = x0;
    // A span may start on an odd column, which is the second half of a pair. It is written alone
    // so that the pair loop below starts on an even x.
    if ((x & 1) != 0 && x < x1) {
        const int cx = x >> 1;
        *out++ = odd(cx, cx + 1 < wc ? cx + 1 : cx);
        ++x;
    }
    // Whole pairs with a right neighbour.
    const int pairsEnd = (x1 & ~1) < 2 * (wc - 1) ? (x1 & ~1) : 2 * (wc - 1);
    // With wc = 4 and the span [1, 8), column 1 is done above, pairsEnd is min(8, 6) = 6, this
    // loop writes columns 2 to 5, and the tail writes 6 and 7, where 7 has no right neighbour.
    // When the span starts past pairsEnd the loop does not run.
    for (; x < pairsEnd; x += 2) {
        const int cx = x >> 1;
        out[0] = even(cx);
        out[1] = odd(cx, cx + 1);
        out += 2;
    }
    for (; x < x1; ++x) {
        const int cx = x >> 1;
        const int cx1 = cx + 1 < wc ? cx + 1 : cx;
        *out++ = (x & 1) ? odd(cx, cx1) : even(cx);
    }
}

// Reads chroma row y >> 1 and, for odd y, the one below it, so a band has to hold that extra row;
// DecodeBand allocates it.
void ChromaSpan(const Plane& c, int y, int x0, int x1, uint8_t* out) {
    const int cy = y >> 1;
    const uint8_t* r0 = c.Row(cy);
    const uint8_t* r1 = c.Row(cy + 1 < c.fullHeight ? cy + 1 : cy);
    if ((y & 1) == 0)
        ChromaSpanRows<false>(r0, r1, c.width, x0, x1, out);
    else
        ChromaSpanRows<true>(r0, r1, c.width, x0, x1, out);
}

// One row of blue, green, red bytes. Planar first (loops the compiler
// vectorises), then interleaved; built for AVX2 too where the processor
// has it.
PCD_AVX2_CLONES void ConvertRowBgr(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n,
                                   uint8_t* out) {
    // Working in pieces keeps the three planar buffers at a fixed size on the stack whatever the
    // row length. A row of 600 pixels is done as 256, 256 and 88.
    constexpr int kChunk = 256;
    uint8_t b[kChunk], g[kChunk], r[kChunk];
    for (int x0 = 0; x0 < n; x0 += kChunk) {
        const int m = n - x0 < kChunk ? n - x0 : kChunk;
        for (int i = 0; i < m; ++i) {
            const int32_t k = Luma(y[x0 + i]);
            const int32_t u = cb[x0 + i] - kNeutralC1, v = cr[x0 + i] - kNeutralC2;
            b[i] = Clip16(k + kFb * u);
            g[i] = Clip16(k - kFg1 * u - kFg2 * v);
            r[i] = Clip16(k + kFr * v);
        }
        uint8_t* o = out + static_cast<size_t>(x0) * 3;
        for (int i = 0; i < m; ++i) {
            o[3 * i] = b[i];
            o[3 * i + 1] = g[i];
            o[3 * i + 2] = r[i];
        }
    }
}

// One row of Y, C1, C2 bytes.
PCD_AVX2_CLONES void InterleaveRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int n,
                                   uint8_t* out) {
    for (int i = 0; i < n; ++i) {
        out[3 * i] = y[i];
        out[3 * i + 1] = cb[i];
        out[3 * i + 2] = cr[i];
    }
}

// A request without an abort callback cannot be aborted; otherwise any nonzero answer stops the
// work.
bool Aborted(const ReadRequest& req) {
    return req.abortProc != nullptr && req.abortProc(req.abortData) != 0;
}

// Writes the rectangle row by row from planes that cover at least its rows, either the whole level
// or a band. Rows already written stay in the caller's buffer when the request is aborted.
int16_t Deliver(const LevelPlanes& p, const ReadRequest& req) {
    const PcdRect& r = req.rect;
    const int cols = r.right - r.left;
    const int rows = r.bottom - r.top;
    // A preview request is delivered exactly like RGB.
    const int colour = req.colour == PCD_PREVIEW ? PCD_RGB : req.colour;
    const int64_t ps = req.pixelStep;
    const int64_t cs = req.componentStep;
    // One allocation holds a row of C1 followed by a row of C2. Gray requests skip it, which
    // leaves cb and cr null and unused.
    Buffer<uint8_t> chroma;
    if (colour != PCD_GRAY && !chroma.Reset(static_cast<size_t>(cols) * 2))
        return kErrMemory;
    uint8_t* cb = chroma.data();
    uint8_t* cr = cb != nullptr ? cb + cols : nullptr;
    for (int y = r.top; y < r.bottom; ++y) {
        if (Aborted(req))
            return kErrAborted;
        // bottomRow addresses the last row of the rectangle and rowStep leads from there to the
        // row above. For a rectangle with top 0 and bottom 4, row 3 goes to bottomRow itself and
        // row 0 to bottomRow + 3 * rowStep. The 64-bit product keeps large buffers from
        // overflowing int.
        uint8_t* d = req.bottomRow + static_cast<int64_t>(r.bottom - 1 - y) * req.rowStep;
        // Row takes the row number in the whole level, also for a band, so y needs no correction
        // here.
        const uint8_t* ly = p.y.Row(y) + r.left;
        if (colour == PCD_GRAY) {
            // The same conversion with a constant step of one, which the compiler can vectorise.
            if (ps == 1) {
                for (int i = 0; i < cols; ++i) d[i] = Clip16(Luma(ly[i]));
            } else {
                for (int i = 0; i < cols; ++i) d[i * ps] = Clip16(Luma(ly[i]));
            }
        } else {
            ChromaSpan(p.c1, y, r.left, r.right, cb);
            ChromaSpan(p.c2, y, r.left, r.right, cr);
            if (colour == PCD_YCC && ps == 3 && cs == 1) {
                InterleaveRow(ly, cb, cr, cols, d);
            } else if (colour == PCD_YCC) {
                for (int i = 0; i < cols; ++i) {
                    uint8_t* o = d + i * ps;
                    o[0] = ly[i];
                    o[cs] = cb[i];
                    o[2 * cs] = cr[i];
                }
            } else if (ps == 3 && cs == 1) {
                ConvertRowBgr(ly, cb, cr, cols, d);
            } else {
                // General layout with arbitrary pixel and component steps. It has to give the same
                // values as ConvertRowBgr: blue at offset 0, green at cs, red at 2 * cs.
                for (int i = 0; i < cols; ++i) {
                    const int32_t k = Luma(ly[i]);
                    const int32_t u = cb[i] - kNeutralC1, v = cr[i] - kNeutralC2;
                    uint8_t* o = d + i * ps;
                    o[0] = Clip16(k + kFb * u);
                    o[cs] = Clip16(k - kFg1 * u - kFg2 * v);
                    o[2 * cs] = Clip16(k + kFr * v);
                }
            }
        }
        // Reported after the row is written, so the count runs from 1 up to rows.
        if (req.progressProc != nullptr)
            req.progressProc(static_cast<int16_t>(y - r.top + 1), static_cast<int16_t>(rows),
                             req.progressData);
    }
    return kOk;
}

bool StartsWithFF32(const uint8_t* p) {
    for (int i = 0; i < 32; ++i)
        if (p[i] != 0xFF)
            return false;
    return true;
}

// A full-size luma plane plus two chroma planes of half width and half height: 1 + 1/4 + 1/4 = 3/2
// bytes per pixel.
int64_t UncodedBytes(int level) {
    return static_cast<int64_t>(kLevelWidth[level]) * kLevelHeight[level] * 3 / 2;
}

}  // namespace

uint8_t GrayOf(uint8_t y) {
    return Clip16(Luma(y));
}

void RgbOf(uint8_t y, uint8_t c1, uint8_t c2, uint8_t* r, uint8_t* g, uint8_t* b) {
    // With both chroma values neutral, u and v are 0 and all three results equal GrayOf(y).
    const int32_t k = Luma(y);
    const int32_t u = c1 - kNeutralC1, v = c2 - kNeutralC2;
    *r = Clip16(k + kFr * v);
    *g = Clip16(k - kFg1 * u - kFg2 * v);
    *b = Clip16(k + kFb * u);
}

// ---- open ------------------------------------------------------------------

int16_t Image::Open(Source* source, Image** image) {
    *image = nullptr;
    // Open takes over the source: each failure path destroys it, directly here or through Close
    // once the image exists. The caller must not destroy it after an error.
    Image* im = New<Image>(source);
    if (im == nullptr) {
        source->Destroy();
        return kErrMemory;
    }
    const int64_t size = source->size();
    const int64_t n = size < kHeaderBytes ? size : kHeaderBytes;
    // The size test comes first, so the seven signature bytes lie within the n bytes read into
    // header_.
    if (size < kHeaderOffset + 7 || !source->Read(0, im->header_, static_cast<size_t>(n)) ||
        std::memcmp(im->header_ + kHeaderOffset, "PCD_IPI", 7) != 0) {
        Close(im);
        return kErrFormat;
    }
    for (int level = 1; level <= kLevelBase; ++level) {
        // A level counts as present only if its last byte lies inside the file, so a file cut
        // short still offers its smaller levels.
        if (kPlaneSector[level] * kSector + UncodedBytes(level) <= size)
            im->mask_ |= 1u << level;
    }
    // Bit 1 stands for level 1, the smallest one tested. Without it there is nothing to show and
    // the open fails.
    if ((im->mask_ & 2u) == 0) {
        Close(im);
        return kErrTruncated;
    }
    uint8_t attr[32];
    // BASE*4 is built on BASE, so it is offered only when BASE is complete, its data starts inside
    // the file, and its attribute sector begins with 32 bytes of 0xFF.
    if ((im->mask_ & (1u << kLevelBase)) != 0 && size > kBase4Data * kSector &&
        source->Read(kBase4Attr * kSector, attr, 32) && StartsWithFF32(attr)) {
        im->mask_ |= 1u << kLevel4Base;
        // The header names the BASE*16 attribute sector; when that is not
        // one, look for it after the BASE*4 data.
        const int64_t named = ReadU16(im->header_ + kFieldStop4Base);
        uint8_t probe[32];
        // The named sector must lie after the start of the BASE*4 data, and the BASE*16 data it
        // leads to must start inside the file, before its contents are probed.
        if (named > kBase4Data && (named + kBase16DataRel) * kSector < size &&
            source->Read(named * kSector, probe, 32) && StartsWithFF32(probe)) {
            im->base16Sector_ = named;
        } else {
            int16_t st = im->FindBase16(kBase4Data + 1);
            if (st == kErrMemory) {
                Close(im);
                return st;
            }
        }
        // FindBase16 returns kOk also when it finds nothing and then leaves -1, so the sector
        // number and not the status decides.
        if (im->base16Sector_ > 0)
            im->mask_ |= 1u << kLevel16Base;
    }
    *image = im;
    return kOk;
}

int16_t Image::FindBase16(int64_t fromSector) {
    base16Sector_ = -1;
    const int64_t size = source_->size();
    const int64_t sectors = size / kSector;  // whole sectors only
    constexpr int64_t kChunk = 32;
    Buffer<uint8_t> buf;
    if (!buf.Reset(static_cast<size_t>(kChunk * kSector)))
        return kErrMemory;
    // The BASE*4 data is at most about 3.2 MB (1024 rows of 1536 codes of
    // 16 bits): the attribute sector lies within 4 MB after it.
    const int64_t lastSector = fromSector + 2048 < sectors ? fromSector + 2048 : sectors;
    // Reads up to 32 sectors at a time. A failed read ends the search like finding nothing does:
    // base16Sector_ stays -1 and the status is kOk.
    for (int64_t s = fromSector; s < lastSector; s += kChunk) {
        int64_t count = lastSector - s < kChunk ? lastSector - s : kChunk;
        if (count <= 0 ||
            !source_->Read(s * kSector, buf.data(), static_cast<size_t>(count * kSector)))
            return kOk;
        for (int64_t i = 0; i < count; ++i) {
            if ((s + i + kBase16DataRel) * kSector < size &&
                StartsWithFF32(buf.data() + i * kSector)) {
                base16Sector_ = s + i;
                return kOk;
            }
        }
    }
    return kOk;
}

void Image::Close(Image* image) {
    if (image == nullptr)
        return;
    // The pointer is saved because the image is gone after Delete, and the source is destroyed
    // last because the image reads through it.
    Source* s = image->source_;
    Delete(image);
    if (s != nullptr)
        s->Destroy();
}

Image::~Image() {
    DropCache();
}

// Frees what can be decoded again: planes, row index and tables. The level mask, the recorded
// errors and the BASE*16 position stay, so a later Read still works.
void Image::DropCache() {
    cache_.Clear();
    lower_.Clear();
    rowIndex_.Clear();
    indexLevel_ = 0;
    indexChroma_ = false;
    for (auto*& t : tables_) {
        Delete(t);
        t = nullptr;
    }
    tablesLevel_ = 0;
}

// ---- uncoded levels ----------------------------------------------------------

int16_t Image::ReadUncoded(int level, bool chroma, LevelPlanes* out) {
    const int w = kLevelWidth[level];
    const int h = kLevelHeight[level];
    if (!out->Reset(w, h, level, chroma))
        return kErrMemory;
    // Rows are stored in pairs: two luma rows of w bytes, then w / 2 bytes of C1 and w / 2 of C2.
    // For w = 768 a pair takes 2304 bytes, with C1 at offset 1536 and C2 at 1920.
    const int pairBytes = 3 * w;
    constexpr int kPairsPerChunk = 32;
    Buffer<uint8_t> chunk;
    if (!chunk.Reset(static_cast<size_t>(pairBytes) * kPairsPerChunk)) {
        out->Clear();
        return kErrMemory;
    }
    const int64_t base = kPlaneSector[level] * kSector;
    for (int k0 = 0; k0 < h / 2; k0 += kPairsPerChunk) {
        // The last chunk may hold fewer than 32 pairs, and reading only those avoids running past
        // the end of the planes.
        const int pairs = h / 2 - k0 < kPairsPerChunk ? h / 2 - k0 : kPairsPerChunk;
        if (!source_->Read(base + static_cast<int64_t>(k0) * pairBytes, chunk.data(),
                           static_cast<size_t>(pairs) * pairBytes)) {
            out->Clear();
            return kErrTruncated;
        }
        for (int i = 0; i < pairs; ++i) {
            const uint8_t* p = chunk.data() + static_cast<size_t>(i) * pairBytes;
            const int k = k0 + i;
            std::memcpy(out->y.Row(2 * k), p, w);
            std::memcpy(out->y.Row(2 * k + 1), p + w, w);
            if (chroma) {
                std::memcpy(out->c1.Row(k), p + 2 * w, w / 2);
                std::memcpy(out->c2.Row(k), p + 2 * w + w / 2, w / 2);
            }
        }
    }
    return kOk;
}

// ---- coded levels --------------------------------------------------------------

int16_t Image::LoadTables(int level) {
    if (tablesLevel_ == level)
        return kOk;
    for (auto*& t : tables_) {
        Delete(t);
        t = nullptr;
    }
    // Stays 0 until every table has parsed, so a load that fails halfway is not taken for a loaded
    // level next time.
    tablesLevel_ = 0;
    const int64_t offset =
        level == kLevel4Base ? kBase4Table * kSector : (base16Sector_ + kBase16TableRel) * kSector;
    // The BASE*4 stream codes luma only and needs one table; BASE*16 has one each for Y, C1 and
    // C2, in the order of the plane index.
    const int count = level == kLevel4Base ? 1 : 3;
    uint8_t raw[2 * kSector];
    const int64_t left = source_->size() - offset;
    if (left <= 0)
        return kErrTruncated;
    // Near the end of the file fewer than two sectors may be left, and the parser is told how many
    // bytes are valid.
    const size_t avail = static_cast<size_t>(left < 2 * kSector ? left : 2 * kSector);
    if (!source_->Read(offset, raw, avail))
        return kErrTruncated;
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        tables_[i] = New<HuffmanTable>();
        if (tables_[i] == nullptr)
            return kErrMemory;
        size_t used = 0;
        int16_t st = ParseHuffmanTable(raw + at, avail - at, tables_[i], &used);
        if (st != kOk)
            return st;
        // The tables lie back to back, each starting where the one before ended.
        at += used;
    }
    tablesLevel_ = level;
    return kOk;
}

namespace {

// Where a row's entry lies in the per-row arrays of a coded level (rows
// seen, row index): the h luma rows, then the h/2 rows of C1, then of C2.
// `index` is the plane index: 0 Y, 1 C1, 2 C2.
size_t RowSlot(int h, int index, int row) {
    // For h = 1024, C1 row 5 lies at 1024 + 5 = 1029 and C2 row 5 at 1024 + 512 + 5 = 1541; the
    // arrays therefore need 2 * h entries.
    return static_cast<size_t>(index == 0 ? row : h + (index - 1) * (h / 2) + row);
}

// Walks the coded rows of a level's stream and hands each to `onRow`
// (plane index 0 Y, 1 C1, 2 C2; row in the plane; the reader positioned at
// its first code). Stops at a row number at or past the height, at the
// first chroma row when `chroma` is false, or where the file ends; then
// kErrTruncated (file ended) or kErrCorrupt (stream ended) if a needed row
// was never given. A row given twice takes its last residuals. A BASE*16
// stream that ends properly after its luma rows, with no chroma row at
// all, is whole: its chroma is the upsampled BASE*4 chroma.
template <typename OnRow>
int16_t WalkStream(const Source* source, int64_t startByte, int level, bool chroma,
                   const ReadRequest& req, BitReader* br, Buffer<uint8_t>* seen, OnRow onRow) {
    const int h = kLevelHeight[level];
    const bool coded16 = level == kLevel16Base;
    // Rows seen: Y rows, then C1 rows, then C2 rows.
    if (!seen->Reset(static_cast<size_t>(h) * 2))
        return kErrMemory;
    std::memset(seen->data(), 0, seen->bytes());
    if (!br->Init(source, startByte * 8))
        return kErrMemory;
    // No real stream is longer than its rows coded with 16-bit codes; more
    // than that (filler in a huge file) is corrupt.
    const int64_t maxBits =
        static_cast<int64_t>(h) * (40 + 16 * kLevelWidth[level]) * (coded16 ? 2 : 1) +
        8 * 1024 * 1024 * 8;
    // For 1024 rows of 1536 values the bound is 1024 * (40 + 24576) bits plus 8 MB of slack, about
    // 11.5 MB. Doubling for BASE*16 covers its chroma rows, which add half as many values as the
    // luma.
    const int64_t limitBit = startByte * 8 + maxBits;
    bool sourceEnded = false;
    bool chromaGiven = false;
    int counted = 0;
    for (;;) {
        int plane = 0;
        int row = 0;
        if (!br->NextRow(&plane, &row, limitBit)) {
            // If 40 more bits would still fit in the file, the search was ended by limitBit.
            // Otherwise the data ran out, and the check for missing rows below decides whether
            // that matters.
            if (br->BitPosition() + 40 <= source->size() * 8)
                return kErrCorrupt;  // stopped by the bound, not by the file
            sourceEnded = true;
            break;
        }
        // An ordinary end of the stream: sourceEnded stays false, so a missing row is then
        // reported as corrupt and not as truncated.
        if (row >= h)
            break;
        int index;
        if (plane == kPlaneY) {
            index = 0;
        } else if (coded16 && (plane == kPlaneC1 || plane == kPlaneC2)) {
            if (!chroma)
                break;  // luma rows come first: all of them are in
            // Chroma rows are numbered in full-size luma rows, so row 10 of the stream is row 5 of
            // the half-height plane.
            index = plane - 1;
            row >>= 1;
            chromaGiven = true;
        } else {
            return kErrCorrupt;
        }
        int16_t st = onRow(index, row);
        if (st != kOk)
            return st;
        (*seen)[RowSlot(h, index, row)] = 1;
        // The abort callback is asked once every 64 rows, to keep its cost small against the
        // decoding.
        if ((++counted & 63) == 0 && Aborted(req))
            return kErrAborted;
    }
    // A level the file holds gives every row: missing rows mean the file
    // ends early, or (when the stream ended) that it is corrupt.
    const bool chromaNeeded = coded16 && chroma && (chromaGiven || sourceEnded);
    // Slots are ordered luma first, so checking the first h entries covers luma alone and 2 * h
    // covers all three planes.
    const size_t needed = chromaNeeded ? static_cast<size_t>(h) * 2 : static_cast<size_t>(h);
    for (size_t i = 0; i < needed; ++i)
        if ((*seen)[i] == 0)
            return sourceEnded ? kErrTruncated : kErrCorrupt;
    return kOk;
}

}  // namespace

int16_t Image::DecodeFull(int level, bool chroma, LevelPlanes* out, const ReadRequest& req) {
    out->Clear();
    if (level <= kLevelBase)
        return ReadUncoded(level, chroma, out);
    // A level that failed before fails again at once, without decoding the levels below it.
    if (failed_[level] != 0)
        return failed_[level];

    LevelPlanes lower;
    int16_t st;
    // A cached BASE*4 is moved rather than copied, which saves decoding it again and holding it
    // twice. It must have chroma if the result needs it.
    if (level == kLevel16Base && cache_.level == kLevel4Base && (cache_.chroma || !chroma)) {
        lower = std::move(cache_);
        cache_.Clear();
    } else {
        // The recursion ends at the uncoded levels. It has to come before PrepareStream, since
        // walking BASE*4 sets the base4EndBit_ that is used there.
        st = DecodeFull(level - 1, chroma, &lower, req);
        if (st != kOk)
            return st;
    }
    int64_t start = 0;
    st = PrepareStream(level, &start);
    if (st != kOk)
        return st;

    const int w = kLevelWidth[level];
    const int h = kLevelHeight[level];
    if (!out->Reset(w, h, level, chroma))
        return kErrMemory;
    Buffer<int8_t> res;
    if (!res.Reset(static_cast<size_t>(w))) {
        out->Clear();
        return kErrMemory;
    }
    BitReader br;
    Buffer<uint8_t> seen;
    Plane* outPlanes[3] = {&out->y, &out->c1, &out->c2};
    const Plane* lowPlanes[3] = {&lower.y, &lower.c1, &lower.c2};
    st = WalkStream(source_, start, level, chroma, req, &br, &seen,
                    [&](int index, int row) -> int16_t {
                        const int n = index == 0 ? w : w / 2;
                        int16_t s = br.DecodeRow(*tables_[index], res.data(), n);
                        if (s != kOk)
                            return s;
                        uint8_t* dst = outPlanes[index]->Row(row);
                        // Writes the prediction over the whole row before the residuals are added,
                        // so a repeated row starts afresh instead of adding up both sets.
                        UpRow(*lowPlanes[index], row, dst);
                        AddResidual(dst, res.data(), n);
                        return kOk;
                    });
    if (st != kOk) {
        out->Clear();
        // Abort and lack of memory say nothing about the file, so they are not recorded and a
        // later attempt may succeed.
        if (st != kErrAborted && st != kErrMemory)
            failed_[level] = st;
        return st;
    }
    if (level == kLevel4Base)
        base4EndBit_ = br.BitPosition();
    // Rows without residuals are the upsampled level below.
    for (int y = 0; y < h; ++y)
        if (seen[RowSlot(h, 0, y)] == 0)
            UpRow(lower.y, y, out->y.Row(y));
    if (chroma) {
        for (int c = 1; c <= 2; ++c) {
            for (int y = 0; y < h / 2; ++y) {
                // BASE*4 has no coded chroma, as WalkStream rejects such rows, so its chroma is
                // purely upsampled. For BASE*16 only the rows that were not given are filled in.
                if (level == kLevel4Base || seen[RowSlot(h, c, y)] == 0)
                    UpRow(*lowPlanes[c], y, outPlanes[c]->Row(y));
            }
        }
    }
    return kOk;
}

// Locates a coded level's stream and loads its Huffman tables; `start` gets
// the stream's first byte.
int16_t Image::PrepareStream(int level, int64_t* start) {
    // base4EndBit_ is 0 until BASE*4 has been walked, so the test takes effect only after that.
    // The new search starts at the first sector boundary at or after the end: with 2048-byte
    // sectors, an end at byte 5000 gives (5000 + 2047) / 2048 = sector 3.
    if (level == kLevel16Base && base4EndBit_ > base16Sector_ * kSector * 8) {
        // The sector found at open lies inside the BASE*4 data.
        FindBase16((base4EndBit_ / 8 + kSector - 1) / kSector);
        if (base16Sector_ < 0)
            return failed_[level] = kErrTruncated;
    }
    const int16_t st = LoadTables(level);
    if (st != kOk)
        return st == kErrMemory ? st : (failed_[level] = st);
    *start =
        level == kLevel4Base ? kBase4Data * kSector : (base16Sector_ + kBase16DataRel) * kSector;
    return kOk;
}

// Prepares band decoding of a level too big to keep: the level below is held whole in lower_, and
// rowIndex_ gets the bit position of each coded row. The stream is walked once in full, so missing
// or corrupt rows show up here.
int16_t Image::BuildIndex(int level, bool chroma, const ReadRequest& req) {
    lower_.Clear();
    rowIndex_.Clear();
    indexLevel_ = 0;
    int16_t st = DecodeFull(level - 1, chroma, &lower_, req);
    if (st != kOk)
        return st;
    int64_t start = 0;
    st = PrepareStream(level, &start);
    if (st != kOk)
        return st;
    const int h = kLevelHeight[level];
    const int w = kLevelWidth[level];
    if (!rowIndex_.Reset(static_cast<size_t>(h) * 2))
        return kErrMemory;
    // -1 marks a row without residuals, which DecodeBand leaves as the upsampled prediction.
    for (size_t i = 0; i < rowIndex_.size(); ++i) rowIndex_[i] = -1;
    BitReader br;
    Buffer<uint8_t> seen;
    st = WalkStream(source_, start, level, chroma, req, &br, &seen,
                    [&](int index, int row) -> int16_t {
                        // Taken before DecodeRow, while the reader stands at the row's first code.
                        // The decode then only carries the reader past the row, with no output
                        // buffer.
                        rowIndex_[RowSlot(h, index, row)] = br.BitPosition();
                        return br.DecodeRow(*tables_[index], nullptr, index == 0 ? w : w / 2);
                    });
    if (st != kOk) {
        lower_.Clear();
        rowIndex_.Clear();
        if (st != kErrAborted && st != kErrMemory)
            failed_[level] = st;
        return st;
    }
    if (level == kLevel4Base)
        base4EndBit_ = br.BitPosition();
    // Set last, so a build that failed on the way leaves indexLevel_ at 0 and is not mistaken for
    // a usable index.
    indexLevel_ = level;
    indexChroma_ = chroma;
    return kOk;
}

// Decodes luma rows [y0, y1) and the chroma they need, using the index, lower_ and tables that
// BuildIndex left for indexLevel_. The planes keep whole-level row numbers, so Deliver treats a
// band like a full level.
int16_t Image::DecodeBand(int y0, int y1, bool chroma, LevelPlanes* out) {
    out->Clear();
    const int level = indexLevel_;
    const int w = kLevelWidth[level];
    const int h = kLevelHeight[level];
    if (!out->y.Reset(w, y1 - y0, y0, h))
        return kErrMemory;
    const int cy0 = y0 >> 1;
    // Odd luma rows also average the chroma row below. For rows 10 to 19, cy0 is 5 and cyLast is 9
    // + 1 = 10, since row 19 needs chroma rows 9 and 10; at the bottom it is held to the last
    // chroma row.
    const int cyLast = ((y1 - 1) >> 1) + 1 < h / 2 ? ((y1 - 1) >> 1) + 1 : h / 2 - 1;
    if (chroma && (!out->c1.Reset(w / 2, cyLast - cy0 + 1, cy0, h / 2) ||
                   !out->c2.Reset(w / 2, cyLast - cy0 + 1, cy0, h / 2))) {
        out->Clear();
        return kErrMemory;
    }
    out->level = level;
    out->chroma = chroma;
    Buffer<int8_t> res;
    BitReader br;
    if (!res.Reset(static_cast<size_t>(w)) || !br.Init(source_, 0)) {
        out->Clear();
        return kErrMemory;
    }
    auto rowOf = [&](int index, const Plane& low, Plane& dst, int row, int64_t bit,
                     int n) -> int16_t {
        // The same prediction and residual steps as in DecodeFull, so both paths give the same
        // pixels.
        UpRow(low, row, dst.Row(row));
        if (bit < 0)
            return kOk;
        br.Init(source_, bit);
        int16_t st = br.DecodeRow(*tables_[index], res.data(), n);
        if (st != kOk)
            return st;
        AddResidual(dst.Row(row), res.data(), n);
        return kOk;
    };
    for (int y = y0; y < y1; ++y) {
        int16_t st = rowOf(0, lower_.y, out->y, y, rowIndex_[RowSlot(h, 0, y)], w);
        if (st != kOk)
            return st;
    }
    if (chroma) {
        for (int cy = cy0; cy <= cyLast; ++cy) {
            for (int c = 0; c < 2; ++c) {
                const int64_t bit = level == kLevel4Base ? -1 : rowIndex_[RowSlot(h, c + 1, cy)];
                int16_t st = rowOf(c + 1, c == 0 ? lower_.c1 : lower_.c2,
                                   c == 0 ? out->c1 : out->c2, cy, bit, w / 2);
                if (st != kOk)
                    return st;
            }
        }
    }
    return kOk;
}

// Tries the cached planes first, then a row index, and decodes only when neither fits the level
// and colour. req.level is used directly as an array index and must be a valid level.
int16_t Image::Read(const ReadRequest& req) {
    const int level = req.level;
    if (failed_[level] != 0)
        return failed_[level];
    const bool chroma = req.colour != PCD_GRAY;
    const int w = kLevelWidth[level];
    const int h = kLevelHeight[level];
    int16_t st = kOk;
    // Planes decoded with chroma also serve gray requests, but planes without it cannot serve
    // colour; the same holds for the index.
    bool cached = cache_.level == level && (cache_.chroma || !chroma);
    bool indexed = indexLevel_ == level && (indexChroma_ || !chroma);
    if (!cached && !indexed) {
        // Bytes of the level's own planes: 1536 by 1024 takes 2359296 with chroma and 1572864 for
        // gray.
        const int64_t full = static_cast<int64_t>(w) * h * (chroma ? 3 : 2) / 2;
        lower_.Clear();
        rowIndex_.Clear();
        indexLevel_ = 0;
        // Planes of another level go first, unless they are the BASE*4
        // that a BASE*16 decode starts from.
        if (!(level == kLevel16Base && cache_.level == kLevel4Base && (cache_.chroma || !chroma)))
            cache_.Clear();
        // Uncoded levels are kept whole whatever the limit, since they have no row index to fall
        // back on.
        if (level <= kLevelBase || full <= MemoryLimit()) {
            LevelPlanes fresh;
            st = DecodeFull(level, chroma, &fresh, req);
            cache_ = std::move(fresh);
            cached = st == kOk;
        } else {
            cache_.Clear();
            st = BuildIndex(level, chroma, req);
            indexed = st == kOk;
        }
        if (st != kOk) {
            cache_.Clear();
            return st;
        }
    }
    if (cached) {
        st = Deliver(cache_, req);
        // Checked after delivery, so the request is still served; if memory use is over the limit,
        // the planes are dropped and the next Read decodes them again.
        if (BytesInUse() > MemoryLimit())
            cache_.Clear();
        return st;
    }
    LevelPlanes band;
    st = DecodeBand(req.rect.top, req.rect.bottom, chroma, &band);
    if (st != kOk) {
        // DecodeBand does not ask the abort callback, so lack of memory is the one result that
        // must not mark the level as failed.
        if (st != kErrMemory)
            failed_[level] = st;
        return st;
    }
    return Deliver(band, req);
}

}  // namespace pcd
