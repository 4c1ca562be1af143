// writer.cpp - the IMAGE PAC encoder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bytes.h"
#include "colour.h"
#include "format.h"
#include "pcdlib/pcd_writer.h"
#include "writer_codes.h"

namespace pcdw {
namespace {

using pcd::kSector;

// Rounds to the nearest integer, halves away from zero, and only then clamps, so an out-of-range
// value saturates instead of wrapping: 255.5 becomes 256 and then 255.
uint8_t RoundToByte(double v) {
    return pcd::Clamp255(static_cast<int>(std::lround(v)));
}

// Each output byte is the rounded mean of a 2 x 2 block: 1, 2, 2, 2 sum to 7, and (7 + 2) >> 2
// gives 2. With an odd width or height the last column or row goes into no block and is dropped.
std::vector<uint8_t> Half(const std::vector<uint8_t>& p, int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(w / 2) * (h / 2));
    for (int y = 0; y < h / 2; ++y) {
        const uint8_t* a = p.data() + static_cast<size_t>(2 * y) * w;
        const uint8_t* b = a + w;
        for (int x = 0; x < w / 2; ++x)
            out[static_cast<size_t>(y) * (w / 2) + x] =
                static_cast<uint8_t>((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
    return out;
}

// Residuals of `target` against `predicted`, clamped to -128..127, and the
// reconstruction a decoder makes from them.
std::vector<int8_t> Residuals(const std::vector<uint8_t>& target,
                              const std::vector<uint8_t>& predicted,
                              std::vector<uint8_t>* reconstructed) {
    std::vector<int8_t> r(target.size());
    reconstructed->resize(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        // The clamp loses part of a large step: target 255 against predicted 0 gives d = 127, and
        // the reconstruction holds 127, not 255. Since d is only ever moved towards zero,
        // predicted + d stays between the two input bytes.
        const int d = std::clamp(target[i] - predicted[i], -128, 127);
        r[i] = static_cast<int8_t>(d);
        (*reconstructed)[i] = pcd::Clamp255(predicted[i] + d);
    }
    return r;
}

// Rounds the size up to whole sectors with zero bytes. A size that is already a multiple, zero
// included, stays as it is, so calling it twice adds nothing.
void PadToSector(std::vector<uint8_t>& f) {
    f.resize((f.size() + kSector - 1) / kSector * kSector, 0);
}

// Fixed-width field: the spaces go in first and the text over them, so a short text is padded on
// the right and a long one cut at n bytes. No terminating zero is written.
void PutText(uint8_t* dst, const char* text, int n) {
    std::memset(dst, ' ', n);
    std::memcpy(dst, text, std::min<size_t>(std::strlen(text), n));
}

// Every pass stores two luma rows and the C1 and C2 rows they share, 2 * w + w / 2 + w / 2 = 3 * w
// bytes in all. The caller must have sized `f` to hold the whole level, as nothing here grows it.
void PutRowPairs(std::vector<uint8_t>& f, int64_t sector, const YccPlanes& l) {
    const int w = l.width;
    uint8_t* p = f.data() + sector * kSector;
    for (int k = 0; k < l.height / 2; ++k) {
        std::memcpy(p, l.y.data() + static_cast<size_t>(2 * k) * w, w);
        std::memcpy(p + w, l.y.data() + static_cast<size_t>(2 * k + 1) * w, w);
        std::memcpy(p + 2 * w, l.c1.data() + static_cast<size_t>(k) * (w / 2), w / 2);
        std::memcpy(p + 2 * w + w / 2, l.c2.data() + static_cast<size_t>(k) * (w / 2), w / 2);
        p += 3 * w;
    }
}

// Row sector table: for each row, the sector of its sync relative to the
// first sector of the coded data (16-bit big-endian), up to `capacity` bytes.
void PutRowSectors(uint8_t* dst, size_t capacity, const std::vector<uint32_t>& offsets) {
    // The offsets are bytes into the coded stream, and the division gives the sector that contains
    // the byte. An entry is written only when both its bytes fit in `capacity`, which keeps the
    // table out of the sectors behind it.
    for (size_t i = 0; i < offsets.size() && 2 * i + 2 <= capacity; ++i)
        pcd::WriteU16(dst + 2 * i, static_cast<uint16_t>(offsets[i] / kSector));
}

// ---- the file -------------------------------------------------------------------

// The decoder's model: every level, and the residuals of the coded ones.
struct Base16Residuals {
    std::vector<int8_t> y, c1, c2;
};
// Indexed by level number, so entry 0 stays empty. y4 is filled only from highest level 4 on and
// r16 only at 5; BuildModel fills them and the Put functions read them.
struct Model {
    YccPlanes level[6];  // the image at each level (1-5)
    std::vector<int8_t> y4;
    Base16Residuals r16;
};

bool CheckInput(const YccPlanes& top, const WriterOptions& options, std::string* error) {
    const int W = kWidth[5], H = kHeight[5];
    // The later steps index the planes by computed offsets without checking them, so the sizes
    // must match exactly here. The cast to size_t comes before each product so that it is not
    // computed as int.
    if (top.width != W || top.height != H || top.y.size() != static_cast<size_t>(W) * H ||
        top.c1.size() != static_cast<size_t>(W / 2) * (H / 2) || top.c2.size() != top.c1.size()) {
        *error = "the planes must be 3072 x 2048 (luma) and 1536 x 1024 (chroma)";
        return false;
    }
    if (options.rotation < 0 || options.rotation > 3) {
        *error = "rotation must be 0 to 3";
        return false;
    }
    if (options.highestLevel < 3 || options.highestLevel > 5) {
        *error = "the highest level must be 3, 4 or 5";
        return false;
    }
    if (options.layout.fillerBits < 0 || options.layout.fillerBits > 8 * kSector ||
        options.layout.paddingSectors < 0 || options.layout.paddingSectors > 1024) {
        *error = "filler must be 0 to 16384 bits, padding 0 to 1024 sectors";
        return false;
    }
    return true;
}

// BASE*4 (`target`): luma residuals against the upsampled BASE, chroma
// upsampled; `d4` gets the level as decoded.
std::vector<int8_t> ModelBase4(const YccPlanes& base, const YccPlanes& target, YccPlanes* d4) {
    // BASE*4 carries no chroma residuals, so the chroma of `target` is not used and the decoded
    // chroma is simply the upsampled BASE. BASE itself is stored uncoded, so a decoder predicts
    // from the same bytes as this does.
    d4->width = kWidth[4];
    d4->height = kHeight[4];
    d4->c1 = Upsample(base.c1, base.width / 2, base.height / 2);
    d4->c2 = Upsample(base.c2, base.width / 2, base.height / 2);
    return Residuals(target.y, Upsample(base.y, base.width, base.height), &d4->y);
}

// BASE*16: all three planes against the upsampled BASE*4 as decoded (the
// chroma only upsampled when its residuals are left out).
Base16Residuals ModelBase16(const YccPlanes& top, const YccPlanes& d4, bool withChroma,
                            YccPlanes* d16) {
    d16->width = top.width;
    d16->height = top.height;
    Base16Residuals r;
    // The prediction comes from the decoded BASE*4, not from the downsampled original. What the
    // clamp lost one level down thus shows up in these residuals and can be made good, and encoder
    // and decoder keep the same prediction.
    r.y = Residuals(top.y, Upsample(d4.y, d4.width, d4.height), &d16->y);
    r.c1 = Residuals(top.c1, Upsample(d4.c1, d4.width / 2, d4.height / 2), &d16->c1);
    r.c2 = Residuals(top.c2, Upsample(d4.c2, d4.width / 2, d4.height / 2), &d16->c2);
    // Residuals has already put its own reconstruction into d16, which a decoder without the
    // chroma rows cannot reach, so the plain upsampling replaces it. r.c1 and r.c2 stay filled,
    // because PutBase16 builds tables from them in either case.
    if (!withChroma) {
        d16->c1 = Upsample(d4.c1, d4.width / 2, d4.height / 2);
        d16->c2 = Upsample(d4.c2, d4.width / 2, d4.height / 2);
    }
    return r;
}

// Every level by downsampling, and what a decoder reconstructs.
void BuildModel(const YccPlanes& top, const WriterOptions& options, Model* m, Encoded* out) {
    m->level[5] = top;
    for (int l = 4; l >= 1; --l) m->level[l] = Downsample(m->level[l + 1]);
    // Clears what an earlier encoding may have left in `out`. A level above the highest one then
    // keeps width 0, which ExpectedYcc takes as "not there".
    for (int l = 1; l <= 5; ++l) out->decoded[l] = YccPlanes{};
    for (int l = 1; l <= 3; ++l) out->decoded[l] = m->level[l];
    if (options.highestLevel >= 4)
        m->y4 = ModelBase4(m->level[3], m->level[4], &out->decoded[4]);
    // Needs out->decoded[4], which the step above has just filled: a highest level of 5 passes
    // both tests.
    if (options.highestLevel >= 5)
        m->r16 = ModelBase16(top, out->decoded[4], options.base16Chroma, &out->decoded[5]);
}

// Sectors 0-383: the header (written last) and the uncoded levels.
void PutUncodedLevels(std::vector<uint8_t>& f, const Model& m) {
    // Replaces any earlier contents and sets the full size before PutRowPairs writes into it. The
    // coded levels are then appended right behind, so BASE*4 begins at sector kBase4Attr.
    f.assign(static_cast<size_t>(pcd::kBase4Attr) * kSector, 0);
    for (int l = 1; l <= pcd::kLevelBase; ++l) PutRowPairs(f, pcd::kPlaneSector[l], m.level[l]);
}

// The i-th of n rows of a plane in the stream's order.
int RowAt(int i, int n, RowOrder order) {
    // For 1024 rows in descending order, i = 0 gives row 1023 and i = 1023 gives row 0. The
    // interleaved order counts upwards here; only PutBase16 treats it differently.
    return order == RowOrder::kDescending ? n - 1 - i : i;
}

void AddLumaRows(const std::vector<int8_t>& r, int w, int h, RowOrder order,
                 std::vector<CodedRow>* rows) {
    for (int i = 0; i < h; ++i) {
        const int y = RowAt(i, h, order);
        // The row points into `r` and does not own its samples, so `r` must stay alive and
        // unchanged until Stream has coded the rows.
        rows->push_back({pcd::kPlaneY, y, r.data() + static_cast<size_t>(y) * w, w, 0});
    }
}

// Where a coded level's parts lie, in sectors after its attribute sector
// (the row sector tables fill the sectors between it and the tables).
struct CodedPlace {
    int64_t tables;
    int64_t rows;
};
// BASE*4 has fixed absolute sectors, turned here into distances from its attribute sector. Those
// of BASE*16 are relative already, since its start depends on how long BASE*4 came out.
constexpr CodedPlace kBase4Place{pcd::kBase4Table - pcd::kBase4Attr,
                                 pcd::kBase4Data - pcd::kBase4Attr};
constexpr CodedPlace kBase16Place{pcd::kBase16TableRel, pcd::kBase16DataRel};

// Appends a coded level at the end of `f` (a whole number of sectors):
// its attribute sector, row sector tables, Huffman tables and rows, and
// the layout's padding.
void PutCodedLevel(std::vector<uint8_t>& f, const std::vector<CodedRow>& rows,
                   const std::vector<CodeTable>& tables, int height, CodedPlace place,
                   const StreamLayout& layout) {
    std::vector<uint32_t> offsets;
    const std::vector<uint8_t> stream = Stream(rows, tables, height, layout.fillerBits, &offsets);
    // The level starts where the file ends now. Its address is taken anew from f.data() after each
    // resize, because growing the vector can move the bytes.
    const size_t s = f.size();
    f.resize(s + static_cast<size_t>(place.rows) * kSector, 0);
    std::memset(f.data() + s, 0xFF, pcd::kAttributeMarkBytes);
    // Sector 0 of the level is the attribute sector and the Huffman tables start at sector
    // place.tables, which leaves place.tables - 1 sectors for this one.
    PutRowSectors(f.data() + s + kSector, static_cast<size_t>(place.tables - 1) * kSector, offsets);
    std::vector<uint8_t> stored;
    for (const CodeTable& t : tables) PutTable(stored, t);
    // The tables lie back to back and have to end before sector place.rows, where the stream is
    // appended next. The offsets from Stream count from that point.
    std::memcpy(f.data() + s + place.tables * kSector, stored.data(), stored.size());
    f.insert(f.end(), stream.begin(), stream.end());
    // The stream is filled up to a sector boundary before the extra padding, so the next level
    // starts on a whole sector, as PutCodedLevel and the stop sectors in the header require.
    PadToSector(f);
    f.resize(f.size() + static_cast<size_t>(layout.paddingSectors) * kSector, 0);
}

void PutBase4(std::vector<uint8_t>& f, const Model& m, const StreamLayout& layout) {
    std::vector<CodedRow> rows;
    AddLumaRows(m.y4, kWidth[4], kHeight[4], layout.rowOrder, &rows);
    PutCodedLevel(f, rows, {TableFor(m.y4, layout.tables)}, kHeight[4], kBase4Place, layout);
}

// Luma rows first, then the chroma rows (numbered in luma rows) in pairs.
void PutBase16(std::vector<uint8_t>& f, const Model& m, const WriterOptions& options) {
    const int w = kWidth[5], h = kHeight[5];
    const StreamLayout& layout = options.layout;
    std::vector<CodedRow> rows;
    const Base16Residuals& r = m.r16;
    AddLumaRows(r.y, w, h, layout.rowOrder, &rows);
    // With chroma left out the loop does not run at all and only luma rows are coded. Here i
    // counts chroma rows, while the number stored in a row is that of its first luma row, 2 * y.
    for (int i = 0; i < h / 2 && options.base16Chroma; ++i) {
        const int y = RowAt(i, h / 2, layout.rowOrder);
        const CodedRow c1{pcd::kPlaneC1, 2 * y, r.c1.data() + static_cast<size_t>(y) * (w / 2),
                          w / 2, 1};
        const CodedRow c2{pcd::kPlaneC2, 2 * y, r.c2.data() + static_cast<size_t>(y) * (w / 2),
                          w / 2, 2};
        // Interleaved: after the luma rows 2y and 2y + 1 (the pairs before
        // them hold two chroma rows each).
        const auto at = layout.rowOrder == RowOrder::kInterleaved
                            ? rows.begin() + static_cast<ptrdiff_t>(4 * y + 2)
                            : rows.end();
        // The inner insert returns the position of c1 in the grown vector, and c2 goes right
        // behind it; `at` itself may no longer be valid by then. For interleaved rows, y = 0
        // inserts at index 2 and y = 1 at index 6, giving two luma rows, C1, C2, two luma rows,
        // C1, C2. This works only because y rises from 0 in that order.
        rows.insert(rows.insert(at, c1) + 1, c2);
    }
    // Three tables are stored even without chroma rows. Their order, luma, C1, C2, matches the 0,
    // 1 and 2 that the rows carry as their last value.
    PutCodedLevel(f, rows,
                  {TableFor(r.y, layout.tables), TableFor(r.c1, layout.tables),
                   TableFor(r.c2, layout.tables)},
                  h, kBase16Place, layout);
}

// The image information at 0x800.
void PutInformation(uint8_t* h, const WriterOptions& options) {
    std::memcpy(h + pcd::kHeaderOffset, pcd::kSignature, pcd::kSignatureBytes);
    h[pcd::kFieldVersion] = 1;
    h[pcd::kFieldVersion + 1] = 0;
    h[pcd::kFieldRelease] = 1;
    h[pcd::kFieldRelease + 1] = 0;
    h[pcd::kFieldMagnification] = 0x01;  // 1.00, BCD
    h[pcd::kFieldMagnification + 1] = 0x00;
    pcd::WriteU32(h + pcd::kFieldScanTime, 0xFFFFFFFF);
    pcd::WriteU32(h + pcd::kFieldModTime, 0xFFFFFFFF);
    h[pcd::kFieldMedium] = 8;  // synthetic
    PutText(h + pcd::kFieldProduct, "PCDLIB WRITER", 20);
    PutText(h + pcd::kFieldVendor, "ZUZ", 20);
    PutText(h + pcd::kFieldScanner, "NONE", 16);
    PutText(h + pcd::kFieldFirmware, "1.0", 4);
    PutText(h + pcd::kFieldFirmwareDate, "20261222", 8);
    PutText(h + pcd::kFieldSerial, "0", 20);
    h[pcd::kFieldPixelSize] = 0x00;
    h[pcd::kFieldPixelSize + 1] = 0x00;
    PutText(h + pcd::kFieldWorkstation, "ZUZ", 20);
    h[pcd::kFieldCharSet] = 1;
    PutText(h + pcd::kFieldFinisher, "", 60);
    if (options.copyright.empty()) {
        h[pcd::kFieldCopyrightStatus] = 0xFF;
        PutText(h + pcd::kFieldCopyrightFile, "", 12);
    } else {
        h[pcd::kFieldCopyrightStatus] = 0x01;
        // At most twelve characters are kept. The temporary string made by substr lives until
        // PutText returns, so its pointer is valid for the copy.
        PutText(h + pcd::kFieldCopyrightFile, options.copyright.substr(0, 12).c_str(), 12);
    }
}

// The attribute block at 0xE00: rotation, highest level, where the
// coded levels end.
void PutAttributes(uint8_t* h, const WriterOptions& options, int64_t base16Sector,
                   int64_t endSector) {
    const int highestCode = options.highestLevel - pcd::kLevelBase;  // 0 BASE ... 2 BASE*16
    // CheckInput limits the rotation to 0 to 3, so it takes the two low bits, and the level code
    // is put in above it. Highest level 5 gives code 2, level 3 gives 0.
    h[pcd::kFieldAttributes] =
        static_cast<uint8_t>(options.rotation | (highestCode << pcd::kHighestLevelShift));
    pcd::WriteU16(h + pcd::kFieldStop4Base, static_cast<uint16_t>(base16Sector));
    pcd::WriteU16(h + pcd::kFieldStop16Base, static_cast<uint16_t>(endSector));
    // Nothing is written after the last coded level, so this stop equals the one before it.
    pcd::WriteU16(h + pcd::kFieldStopIpe, static_cast<uint16_t>(endSector));
    h[pcd::kFieldInterleave] = 1;
}

// Sector 0: 0xFF, eight bytes four times each, then the attribute block
// with every byte four times.
void PutSector0(uint8_t* h) {
    std::memset(h, 0xFF, pcd::kSector0IcaOffset);
    const char ica[8] = {'I', 'P', '-', 'I', 'C', 'A', 1, 0};
    for (int i = 0; i < 8; ++i)
        std::memset(h + pcd::kSector0IcaOffset + pcd::kSector0Repeat * i, ica[i],
                    pcd::kSector0Repeat);
    // Reads the attribute block back from the same buffer, so PutAttributes must have run before;
    // a later change to the block would leave this copy out of date.
    for (int i = 0; i < pcd::kSector0PayloadBytes; ++i)
        std::memset(h + pcd::kSector0PayloadOffset + pcd::kSector0Repeat * i,
                    h[pcd::kAttributesOffset + i], pcd::kSector0Repeat);
}

}  // namespace

// The chroma planes are already half the luma size, so they are halved from half dimensions: 3072
// x 2048 luma with 1536 x 1024 chroma becomes 1536 x 1024 with 768 x 512.
YccPlanes Downsample(const YccPlanes& l) {
    YccPlanes d;
    d.width = l.width / 2;
    d.height = l.height / 2;
    d.y = Half(l.y, l.width, l.height);
    d.c1 = Half(l.c1, l.width / 2, l.height / 2);
    d.c2 = Half(l.c2, l.width / 2, l.height / 2);
    return d;
}

// Must round exactly as pcd::UpRow does, or the residuals would be taken against a prediction the
// reader does not make. A single row 10, 20 becomes 10, 15, 20, 20 twice: the missing neighbours
// to the right and below are replaced by the last column and row.
std::vector<uint8_t> Upsample(const std::vector<uint8_t>& p, int w, int h) {
    std::vector<uint8_t> out(static_cast<size_t>(4) * w * h);
    auto at = [&](int x, int y) -> int {
        return p[static_cast<size_t>(std::min(y, h - 1)) * w + std::min(x, w - 1)];
    };
    for (int y = 0; y < 2 * h; ++y) {
        for (int x = 0; x < 2 * w; ++x) {
            const int sx = x / 2, sy = y / 2;
            int v;
            if (y % 2 == 0 && x % 2 == 0)
                v = at(sx, sy);
            else if (y % 2 == 0)
                v = (at(sx, sy) + at(sx + 1, sy) + 1) >> 1;
            else if (x % 2 == 0)
                v = (at(sx, sy) + at(sx, sy + 1) + 1) >> 1;
            else
                v = (at(sx, sy) + at(sx + 1, sy) + at(sx, sy + 1) + at(sx + 1, sy + 1) + 2) >> 2;
            out[static_cast<size_t>(y) * 2 * w + x] = static_cast<uint8_t>(v);
        }
    }
    return out;
}

YccPlanes RgbToYcc(const uint8_t* rgb, int width, int height, size_t stride) {
    YccPlanes o;
    o.width = width;
    o.height = height;
    o.y.resize(static_cast<size_t>(width) * height);
    // Chroma is computed at full size first and halved at the end, so each stored value averages
    // four pixels instead of sampling one.
    std::vector<uint8_t> c1(o.y.size()), c2(o.y.size());
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = rgb + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const double r = p[3 * x], g = p[3 * x + 1], b = p[3 * x + 2];
            const double l = 0.299 * r + 0.587 * g + 0.114 * b;  // = kLumaFactor Y
            const size_t i = static_cast<size_t>(y) * width + x;
            o.y[i] = RoundToByte(l / pcd::kLumaFactor);
            // The luma weights sum to 1, so for a grey pixel b - l and r - l vanish and both
            // chroma values land on their neutral codes. Strong colours that fall outside a byte
            // are clamped by RoundToByte.
            c1[i] = RoundToByte(pcd::kNeutralC1 + (b - l) / pcd::kC1ToBlue);
            c2[i] = RoundToByte(pcd::kNeutralC2 + (r - l) / pcd::kC2ToRed);
        }
    }
    o.c1 = Half(c1, width, height);
    o.c2 = Half(c2, width, height);
    return o;
}

// The input is checked before `out` is touched. The levels must then be appended in rising order,
// and the header comes last because it records where they end; the file no longer grows after
// that, so the pointers given to the header steps stay valid.
bool EncodeYcc(const YccPlanes& top, const WriterOptions& options, Encoded* out,
               std::string* error) {
    if (!CheckInput(top, options, error))
        return false;
    Model m;
    BuildModel(top, options, &m, out);
    std::vector<uint8_t>& f = out->file;
    PutUncodedLevels(f, m);
    int64_t base16Sector = 0;
    if (options.highestLevel >= 4) {
        PutBase4(f, m, options.layout);
        base16Sector = static_cast<int64_t>(f.size()) / kSector;
    }
    if (options.highestLevel >= 5)
        PutBase16(f, m, options);
    const int64_t endSector = static_cast<int64_t>(f.size()) / kSector;
    // Zero can only mean that no BASE*4 was written, as the uncoded levels already fill the
    // sectors before it. Both stops then name the end of the file.
    if (base16Sector == 0)
        base16Sector = endSector;
    PutInformation(f.data(), options);
    PutAttributes(f.data(), options, base16Sector, endSector);
    PutSector0(f.data());
    return true;
}

bool EncodeRgb(const uint8_t* rgb, int width, int height, size_t stride,
               const WriterOptions& options, Encoded* out, std::string* error) {
    const int W = kWidth[5], H = kHeight[5];
    if (rgb == nullptr || width < 1 || height < 1 || stride < static_cast<size_t>(width) * 3) {
        *error = "no image, or a row step shorter than the row";
        return false;
    }
    // An image of exactly the top size skips the resampling. Any other is stretched to fill 3072 x
    // 2048, each axis by its own factor, so the aspect ratio is not kept.
    if (width == W && height == H)
        return EncodeYcc(RgbToYcc(rgb, W, H, stride), options, out, error);
    // Bilinear resampling with pixel centres aligned.
    std::vector<uint8_t> big(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y) {
        // From 1024 rows to 2048, row 0 maps to -0.25 and is clamped to 0, and row 1 maps to 0.25,
        // which mixes rows 0 and 1 at 3 to 1. The clamp also keeps y0 within the image at the
        // bottom edge.
        const double fy = std::clamp((y + 0.5) * height / H - 0.5, 0.0, height - 1.0);
        const int y0 = static_cast<int>(fy);
        const int y1 = std::min(y0 + 1, height - 1);
        const double ty = fy - y0;
        for (int x = 0; x < W; ++x) {
            const double fx = std::clamp((x + 0.5) * width / W - 0.5, 0.0, width - 1.0);
            const int x0 = static_cast<int>(fx);
            const int x1 = std::min(x0 + 1, width - 1);
            const double tx = fx - x0;
            for (int c = 0; c < 3; ++c) {
                auto px = [&](int xx, int yy) {
                    return static_cast<double>(rgb[static_cast<size_t>(yy) * stride + xx * 3 + c]);
                };
                const double v = (px(x0, y0) * (1 - tx) + px(x1, y0) * tx) * (1 - ty) +
                                 (px(x0, y1) * (1 - tx) + px(x1, y1) * tx) * ty;
                big[(static_cast<size_t>(y) * W + x) * 3 + c] = RoundToByte(v);
            }
        }
    }
    return EncodeYcc(RgbToYcc(big.data(), W, H, static_cast<size_t>(W) * 3), options, out, error);
}

// Gives interleaved Y, C1, C2 bytes at the full size of the level, with the chroma upsampled once
// more as on delivery. The result is empty for a level the encoding did not include.
std::vector<uint8_t> ExpectedYcc(const Encoded& encoded, int level) {
    const YccPlanes& d = encoded.decoded[level];
    if (d.width == 0)
        return {};
    const std::vector<uint8_t> c1 = Upsample(d.c1, d.width / 2, d.height / 2);
    const std::vector<uint8_t> c2 = Upsample(d.c2, d.width / 2, d.height / 2);
    std::vector<uint8_t> out(static_cast<size_t>(d.width) * d.height * 3);
    for (size_t i = 0; i < d.y.size(); ++i) {
        out[3 * i] = d.y[i];
        out[3 * i + 1] = c1[i];
        out[3 * i + 2] = c2[i];
    }
    return out;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        *error = "cannot create " + path;
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first in the test so that the file is closed even after a short write. Its own
    // result counts too, since buffered bytes may reach the disk only then. A file that failed
    // part way is left in place.
    if (std::fclose(f) != 0 || !ok) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace pcdw
