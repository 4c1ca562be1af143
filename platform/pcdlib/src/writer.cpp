// writer.cpp - the IMAGE PAC encoder.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <queue>

#include "bytes.h"
#include "format.h"
#include "pcdlib/pcd_writer.h"

namespace pcdw {
namespace {

using pcd::kSector;

uint8_t Clip(long v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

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

// ---- Huffman codes ---------------------------------------------------------

struct Code {
    int length = 0;
    uint16_t bits = 0;  // aligned to the top bit
};

// Symbols: residual + 128 for the 256 residuals, and kReserved, a pseudo
// symbol of count 1 that takes the all-ones code word so that no real code
// consists of ones only.
constexpr int kSymbols = 257;
constexpr int kReserved = 256;

// Code lengths of at most 16 bits for the residual histogram. Symbols never
// seen get no code.
std::vector<int> CodeLengths(std::vector<uint64_t> freq) {
    freq.resize(kSymbols, 0);
    freq[kReserved] = 1;
    for (;;) {
        struct Node {
            uint64_t weight;
            int left, right;
        };
        std::vector<Node> nodes;
        using Item = std::pair<uint64_t, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
        for (int i = 0; i < kSymbols; ++i) {
            if (freq[i] != 0) {
                nodes.push_back({freq[i], -1, i});
                heap.push({freq[i], static_cast<int>(nodes.size()) - 1});
            }
        }
        if (heap.size() == 1) {
            // Only the reserved symbol: give residual 0 a code too.
            freq[128] = 1;
            continue;
        }
        while (heap.size() > 1) {
            Item a = heap.top();
            heap.pop();
            Item b = heap.top();
            heap.pop();
            nodes.push_back({a.first + b.first, a.second, b.second});
            heap.push({a.first + b.first, static_cast<int>(nodes.size()) - 1});
        }
        std::vector<int> lengths(kSymbols, 0);
        int maxLength = 0;
        std::vector<std::pair<int, int>> stack{{heap.top().second, 0}};
        while (!stack.empty()) {
            auto [n, depth] = stack.back();
            stack.pop_back();
            if (nodes[n].left < 0) {
                lengths[nodes[n].right] = depth;
                maxLength = std::max(maxLength, depth);
            } else {
                stack.push_back({nodes[n].left, depth + 1});
                stack.push_back({nodes[n].right, depth + 1});
            }
        }
        // The reserved symbol must sit at the greatest length to take the
        // all-ones word; it has the least count, so it does unless ties
        // put it higher: then move it down.
        if (lengths[kReserved] < maxLength) {
            // Swap its length with a real symbol of the greatest length.
            for (int i = kSymbols - 2; i >= 0; --i) {
                if (lengths[i] == maxLength) {
                    std::swap(lengths[i], lengths[kReserved]);
                    break;
                }
            }
        }
        if (maxLength <= 16)
            return lengths;
        // Too deep: flatten the counts and build again.
        for (uint64_t& f : freq)
            if (f != 0)
                f = (f >> 1) | 1;
    }
}

// Canonical codes: shorter first, within a length by symbol, so the
// reserved symbol, last at the greatest length, gets the all-ones word.
std::vector<Code> Canonical(const std::vector<int>& lengths) {
    std::vector<Code> codes(kSymbols);
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < kSymbols; ++i) {
            if (lengths[i] == len) {
                codes[i].length = len;
                codes[i].bits = static_cast<uint16_t>(code << (16 - len));
                ++code;
            }
        }
        code <<= 1;
    }
    return codes;
}

void PutTable(std::vector<uint8_t>& out, const std::vector<Code>& codes) {
    std::vector<int> order;
    for (int i = 0; i < 256; ++i)
        if (codes[i].length != 0)
            order.push_back(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        return codes[a].length != codes[b].length ? codes[a].length < codes[b].length : a < b;
    });
    out.push_back(static_cast<uint8_t>(order.size() - 1));
    for (int s : order) {
        out.push_back(static_cast<uint8_t>(codes[s].length - 1));
        out.push_back(static_cast<uint8_t>(codes[s].bits >> 8));
        out.push_back(static_cast<uint8_t>(codes[s].bits));
        out.push_back(static_cast<uint8_t>(s - 128));
    }
}

class BitWriter {
public:
    explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
    void Put(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) {
            acc_ = static_cast<uint8_t>((acc_ << 1) | ((value >> i) & 1));
            if (++count_ == 8) {
                out_->push_back(acc_);
                acc_ = 0;
                count_ = 0;
            }
        }
    }
    // Zero bits to the next byte boundary.
    void Align() {
        if (count_ != 0)
            Put(0, 8 - count_);
    }

private:
    std::vector<uint8_t>* out_;
    uint8_t acc_ = 0;
    int count_ = 0;
};

// One coded row: its plane code, row number and residuals.
struct CodedRow {
    int plane;
    int number;
    const int8_t* residuals;
    int count;
    int table;
};

// The coded stream of rows followed by the end row. Each sync follows the
// last code of the row before it directly (readers expect no filler
// there). `rowOffsets` gets the byte in which each row's sync starts.
std::vector<uint8_t> Stream(const std::vector<CodedRow>& rows,
                            const std::vector<std::vector<Code>>& tables, int height,
                            std::vector<uint32_t>* rowOffsets) {
    std::vector<uint8_t> out;
    BitWriter bw(&out);
    for (const CodedRow& r : rows) {
        rowOffsets->push_back(static_cast<uint32_t>(out.size()));
        bw.Put(pcd::kSync, 24);
        bw.Put(static_cast<uint32_t>((r.plane << 14) | (r.number << 1)), 16);
        const std::vector<Code>& t = tables[r.table];
        for (int i = 0; i < r.count; ++i) {
            const Code& c = t[static_cast<uint8_t>(r.residuals[i] + 128)];
            bw.Put(c.bits >> (16 - c.length), c.length);
        }
    }
    bw.Put(pcd::kSync, 24);
    bw.Put(static_cast<uint32_t>(height << 1), 16);
    bw.Align();
    return out;
}

void Histogram(const std::vector<int8_t>& r, std::vector<uint64_t>* freq) {
    for (int8_t v : r) (*freq)[static_cast<uint8_t>(v + 128)]++;
}

// Residuals of `target` against `predicted`, clamped to -128..127, and the
// reconstruction a decoder makes from them.
std::vector<int8_t> Residuals(const std::vector<uint8_t>& target,
                              const std::vector<uint8_t>& predicted,
                              std::vector<uint8_t>* reconstructed) {
    std::vector<int8_t> r(target.size());
    reconstructed->resize(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        int d = target[i] - predicted[i];
        d = d < -128 ? -128 : (d > 127 ? 127 : d);
        r[i] = static_cast<int8_t>(d);
        (*reconstructed)[i] = Clip(predicted[i] + d);
    }
    return r;
}

void PadToSector(std::vector<uint8_t>& f) {
    f.resize((f.size() + kSector - 1) / kSector * kSector, 0);
}

void PutText(uint8_t* dst, const char* text, int n) {
    std::memset(dst, ' ', n);
    std::memcpy(dst, text, std::min<size_t>(std::strlen(text), n));
}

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
    for (size_t i = 0; i < offsets.size() && 2 * i + 2 <= capacity; ++i)
        pcd::WriteU16(dst + 2 * i, static_cast<uint16_t>(offsets[i] / kSector));
}

}  // namespace

YccPlanes Downsample(const YccPlanes& l) {
    YccPlanes d;
    d.width = l.width / 2;
    d.height = l.height / 2;
    d.y = Half(l.y, l.width, l.height);
    d.c1 = Half(l.c1, l.width / 2, l.height / 2);
    d.c2 = Half(l.c2, l.width / 2, l.height / 2);
    return d;
}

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
    std::vector<uint8_t> c1(o.y.size()), c2(o.y.size());
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = rgb + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            const double r = p[3 * x], g = p[3 * x + 1], b = p[3 * x + 2];
            const double l = 0.299 * r + 0.587 * g + 0.114 * b;  // = 1.3584 Y
            const size_t i = static_cast<size_t>(y) * width + x;
            o.y[i] = Clip(std::lround(l / 1.3584));
            c1[i] = Clip(std::lround(pcd::kNeutralC1 + (b - l) / 2.2179));
            c2[i] = Clip(std::lround(pcd::kNeutralC2 + (r - l) / 1.8215));
        }
    }
    o.c1 = Half(c1, width, height);
    o.c2 = Half(c2, width, height);
    return o;
}

bool EncodeYcc(const YccPlanes& top, const WriterOptions& options, Encoded* out,
               std::string* error) {
    const int W = kWidth[5], H = kHeight[5];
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
    // Every level by downsampling.
    YccPlanes level[6];
    level[5] = top;
    for (int l = 4; l >= 1; --l) level[l] = Downsample(level[l + 1]);
    for (int l = 1; l <= 5; ++l) out->decoded[l] = YccPlanes{};
    for (int l = 1; l <= 3; ++l) out->decoded[l] = level[l];

    std::vector<int8_t> r4, r16y, r16c1, r16c2;
    if (options.highestLevel >= 4) {
        YccPlanes& d4 = out->decoded[4];
        d4.width = kWidth[4];
        d4.height = kHeight[4];
        const YccPlanes& b = level[3];
        r4 = Residuals(level[4].y, Upsample(b.y, b.width, b.height), &d4.y);
        d4.c1 = Upsample(b.c1, b.width / 2, b.height / 2);
        d4.c2 = Upsample(b.c2, b.width / 2, b.height / 2);
    }
    if (options.highestLevel >= 5) {
        const YccPlanes& d4 = out->decoded[4];
        YccPlanes& d16 = out->decoded[5];
        d16.width = W;
        d16.height = H;
        r16y = Residuals(top.y, Upsample(d4.y, d4.width, d4.height), &d16.y);
        r16c1 = Residuals(top.c1, Upsample(d4.c1, d4.width / 2, d4.height / 2), &d16.c1);
        r16c2 = Residuals(top.c2, Upsample(d4.c2, d4.width / 2, d4.height / 2), &d16.c2);
        if (!options.base16Chroma) {
            d16.c1 = Upsample(d4.c1, d4.width / 2, d4.height / 2);
            d16.c2 = Upsample(d4.c2, d4.width / 2, d4.height / 2);
        }
    }

    std::vector<uint8_t>& f = out->file;
    f.assign(static_cast<size_t>(384) * kSector, 0);
    PutRowPairs(f, pcd::kPlaneSector[1], level[1]);
    PutRowPairs(f, pcd::kPlaneSector[2], level[2]);
    PutRowPairs(f, pcd::kPlaneSector[3], level[3]);

    int64_t base16Sector = 0;
    if (options.highestLevel >= 4) {
        const int w = kWidth[4], h = kHeight[4];
        std::vector<uint64_t> freq(256, 0);
        Histogram(r4, &freq);
        std::vector<std::vector<Code>> tables{Canonical(CodeLengths(freq))};
        std::vector<CodedRow> rows;
        for (int y = 0; y < h; ++y)
            rows.push_back({pcd::kPlaneY, y, r4.data() + static_cast<size_t>(y) * w, w, 0});
        std::vector<uint32_t> offsets;
        std::vector<uint8_t> stream = Stream(rows, tables, h, &offsets);
        f.resize(static_cast<size_t>(pcd::kBase4Data) * kSector, 0);
        std::memset(f.data() + pcd::kBase4Attr * kSector, 0xFF, 32);
        PutRowSectors(f.data() + (pcd::kBase4Attr + 1) * kSector, 3 * kSector, offsets);
        std::vector<uint8_t> table;
        PutTable(table, tables[0]);
        std::memcpy(f.data() + pcd::kBase4Table * kSector, table.data(), table.size());
        f.insert(f.end(), stream.begin(), stream.end());
        PadToSector(f);
        base16Sector = static_cast<int64_t>(f.size()) / kSector;
    }
    if (options.highestLevel >= 5) {
        const int w = W, h = H;
        std::vector<std::vector<Code>> tables;
        for (const std::vector<int8_t>* r : {&r16y, &r16c1, &r16c2}) {
            std::vector<uint64_t> freq(256, 0);
            Histogram(*r, &freq);
            tables.push_back(Canonical(CodeLengths(freq)));
        }
        std::vector<CodedRow> rows;
        for (int y = 0; y < h; ++y)
            rows.push_back({pcd::kPlaneY, y, r16y.data() + static_cast<size_t>(y) * w, w, 0});
        for (int y = 0; y < h / 2 && options.base16Chroma; ++y) {
            rows.push_back(
                {pcd::kPlaneC1, 2 * y, r16c1.data() + static_cast<size_t>(y) * (w / 2), w / 2, 1});
            rows.push_back(
                {pcd::kPlaneC2, 2 * y, r16c2.data() + static_cast<size_t>(y) * (w / 2), w / 2, 2});
        }
        std::vector<uint32_t> offsets;
        std::vector<uint8_t> stream = Stream(rows, tables, h, &offsets);
        const size_t s = static_cast<size_t>(base16Sector) * kSector;
        f.resize(s + static_cast<size_t>(pcd::kBase16DataRel) * kSector, 0);
        std::memset(f.data() + s, 0xFF, 32);
        PutRowSectors(f.data() + s + kSector, 11 * kSector, offsets);
        std::vector<uint8_t> table;
        for (const auto& t : tables) PutTable(table, t);
        std::memcpy(f.data() + s + pcd::kBase16TableRel * kSector, table.data(), table.size());
        f.insert(f.end(), stream.begin(), stream.end());
        PadToSector(f);
    }
    const int64_t endSector = static_cast<int64_t>(f.size()) / kSector;
    if (base16Sector == 0)
        base16Sector = endSector;

    // Header.
    uint8_t* h = f.data();
    std::memcpy(h + pcd::kHeaderOffset, "PCD_IPI", 7);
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
        PutText(h + pcd::kFieldCopyrightFile, options.copyright.substr(0, 12).c_str(), 12);
    }
    const int highestCode = options.highestLevel - 3;  // 0 BASE, 1 BASE*4, 2 BASE*16
    h[pcd::kFieldAttributes] = static_cast<uint8_t>(options.rotation | (highestCode << 2));
    pcd::WriteU16(h + pcd::kFieldStop4Base, static_cast<uint16_t>(base16Sector));
    pcd::WriteU16(h + pcd::kFieldStop16Base, static_cast<uint16_t>(endSector));
    pcd::WriteU16(h + pcd::kFieldStopIpe, static_cast<uint16_t>(endSector));
    h[pcd::kFieldInterleave] = 1;
    // Sector 0: 0xFF, eight bytes four times each, then the attribute block
    // with every byte four times.
    std::memset(h, 0xFF, 32);
    const char ica[8] = {'I', 'P', '-', 'I', 'C', 'A', 1, 0};
    for (int i = 0; i < 8; ++i) std::memset(h + 0x20 + 4 * i, ica[i], 4);
    for (int i = 0; i < 496; ++i) std::memset(h + 0x40 + 4 * i, h[pcd::kAttributesOffset + i], 4);
    return true;
}

bool EncodeRgb(const uint8_t* rgb, int width, int height, size_t stride,
               const WriterOptions& options, Encoded* out, std::string* error) {
    const int W = kWidth[5], H = kHeight[5];
    if (rgb == nullptr || width < 1 || height < 1 || stride < static_cast<size_t>(width) * 3) {
        *error = "no image, or a row step shorter than the row";
        return false;
    }
    if (width == W && height == H)
        return EncodeYcc(RgbToYcc(rgb, W, H, stride), options, out, error);
    // Bilinear resampling with pixel centres aligned.
    std::vector<uint8_t> big(static_cast<size_t>(W) * H * 3);
    for (int y = 0; y < H; ++y) {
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
                big[(static_cast<size_t>(y) * W + x) * 3 + c] = Clip(std::lround(v));
            }
        }
    }
    return EncodeYcc(RgbToYcc(big.data(), W, H, static_cast<size_t>(W) * 3), options, out, error);
}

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
    if (std::fclose(f) != 0 || !ok) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace pcdw
