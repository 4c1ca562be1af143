#include "bench/pcdlib/stages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "coded_levels.h"
#include "deliver.h"
#include "internal.h"
#include "pixel_rows.h"
#include "plane_cache.h"
#include "row_ahead.h"
#include "upsample.h"

namespace pcdbench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = pcd::kLevelWidth[5];
constexpr int kH = pcd::kLevelHeight[5];
constexpr int kRepeats = 5;

// Seconds of a chain of `adds` dependent additions, one cycle each.
__attribute__((noinline)) double AddChainSeconds(int64_t adds) {
    uint64_t x = 0;
    const auto t0 = Clock::now();
    for (int64_t i = 0; i < adds / 8; ++i) {
        // Eight dependent additions the compiler may not merge.
        for (int k = 0; k < 8; ++k) asm volatile("add $1, %0" : "+r"(x));
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct CodesDecoded {
    int64_t codes = 0;
    int64_t bits = 0;             // that the codes took
    std::vector<int64_t> starts;  // each row's first code
    std::vector<int> planes;      // its plane index
};

// The whole walk over the BASE*16 stream with its residuals decoded and
// dropped into one row: each row alone, or (`withNext`) as the walk on one
// thread decodes it, with the next beside it.
CodesDecoded DecodeCodes(pcd::CodedLevels& coded, bool withNext) {
    CodesDecoded d;
    int64_t start = 0;
    if (coded.Prepare(pcd::kLevel16Base, &start) != PCD_OK)
        return d;
    pcd::BitReader br;
    br.Init(coded.source(), start * 8);
    static int8_t res[kW];
    const pcd::HuffmanTable* tables[3] = {&coded.Table(0), &coded.Table(1), &coded.Table(2)};
    pcd::RowAhead ahead;
    if (withNext && !ahead.Init(coded.source(), kW, tables))
        return d;
    int plane = 0, row = 0;
    while (br.NextRow(&plane, &row) && row < kH) {
        const int index = plane == pcd::kPlaneY ? 0 : plane - 1;
        const int n = index == 0 ? kW : kW / 2;
        const int64_t from = br.BitPosition();
        const pcd::HuffmanTable& t = coded.Table(index);
        if ((withNext ? ahead.Decode(br, t, res, n) : br.DecodeRow(t, res, n)) != PCD_OK)
            break;
        d.codes += n;
        d.bits += br.BitPosition() - from;
        d.starts.push_back(from);
        d.planes.push_back(index);
    }
    return d;
}

// The same rows decoded two at a time side by side from their noted
// starts (as the row index decodes a band).
int64_t DecodePairs(pcd::CodedLevels& coded, const std::vector<int64_t>& starts,
                    const std::vector<int>& planes) {
    static int8_t res[2][kW];
    pcd::BitReader readers[2];
    int64_t codes = 0;
    for (size_t k = 0; k + 1 < starts.size(); k += 2) {
        pcd::BitReader::RowCodes rows[2];
        for (int j = 0; j < 2; ++j) {
            readers[j].Init(coded.source(), starts[k + j]);
            const int n = planes[k + j] == 0 ? kW : kW / 2;
            rows[j] = {&readers[j], &coded.Table(planes[k + j]), res[j], n, PCD_OK};
            codes += n;
        }
        pcd::BitReader::DecodeRowPair(rows[0], rows[1]);
    }
    return codes;
}

// A whole BASE*16 RGB read through the public API on one thread, as
// pcdlib_bench's ReadBase16 makes it.
// The RGB image read in bands of `bandRows` rows from the top (the whole
// image in one read when that is its height).
void ReadRgb(const std::vector<uint8_t>& file, uint8_t* out, int bandRows = kH) {
    PcdSetMemoryLimit(INT32_MAX);
    PcdSetThreads(1);
    PcdImage im = 0;
    if (pcd::OpenMemoryImage(file.data(), file.size(), &im) != 0)
        return;
    PcdSetResolution(im, PCD_RES_16BASE);
    PcdSetColorMode(im, PCD_RGB);
    for (int top = 0; top < kH; top += bandRows) {
        const int bottom = std::min(kH, top + bandRows);
        PcdRect r{0, static_cast<int16_t>(top), kW, static_cast<int16_t>(bottom)};
        PcdReadRect(im, &r, out + static_cast<size_t>(kW) * (bottom - 1) * 3, -kW * 3);
    }
    PcdClose(im);
}

}  // namespace

double MeasuredClock() {
    constexpr int64_t kAdds = 400'000'000;
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i) best = std::min(best, AddChainSeconds(kAdds));
    return static_cast<double>(kAdds) / best;
}

Timed BestCycles(const std::function<void()>& work) {
    // On a shared machine a core runs slower while others load it: the
    // fastest of several runs, at the fastest clock measured between them.
    constexpr int kRuns = 15;
    constexpr int64_t kAdds = 20'000'000;
    double best = 1e30;
    double hz = 0;
    for (int i = 0; i < kRuns; ++i) {
        hz = std::max(hz, static_cast<double>(kAdds) / AddChainSeconds(kAdds));
        const auto t0 = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return Timed{best, best * hz};
}

void PrintStages(const std::vector<uint8_t>& file) {
    const double hz = MeasuredClock();
    pcd::MemorySource* source = pcd::NewMemorySource(file.data(), file.size());
    pcd::CodedLevels coded;
    if (source == nullptr || coded.map().Read(source) != PCD_OK) {
        std::printf("stages: cannot read the file\n");
        return;
    }
    pcd::RectRequest req;
    pcd::LevelPlanes p16, p4;
    pcd::DecodeWhole(coded, 5, true, req, &p16);
    pcd::DecodeWhole(coded, 4, true, req, &p4);
    CodesDecoded decoded;
    const Timed huffman = BestCycles([&] { decoded = DecodeCodes(coded, true); });
    const Timed alone = BestCycles([&] { DecodeCodes(coded, false); });
    int64_t pairCodes = 0;
    const Timed pairs =
        BestCycles([&] { pairCodes = DecodePairs(coded, decoded.starts, decoded.planes); });
    static uint8_t row[kW], cb[kW], cr[kW], out[kW * 3];
    static int8_t zero[kW];
    const Timed widen = BestCycles([&] {
        for (int y = 0; y < kH; ++y) {
            pcd::ChromaSpan(p16.c1, y, 0, kW, cb);
            pcd::ChromaSpan(p16.c2, y, 0, kW, cr);
        }
    });
    const Timed upsample = BestCycles([&] {
        for (int y = 0; y < kH; ++y) pcd::UpRowPlusResidual(p4.y, y, zero, row);
        for (int y = 0; y < kH / 2; ++y) {
            pcd::UpRowPlusResidual(p4.c1, y, zero, cb);
            pcd::UpRowPlusResidual(p4.c2, y, zero, cr);
        }
    });
    const Timed colour = BestCycles([&] {
        for (int y = 0; y < kH; ++y) pcd::PackedBgrRow(p16.y.Row(y), cb, cr, kW, out);
    });
    // The two halves of a whole read: the planes of the level (BASE*4
    // and its residuals included), and their delivery as RGB rows.
    const Timed planes = BestCycles([&] {
        pcd::LevelPlanes p;
        pcd::DecodeWhole(coded, 5, true, req, &p);
    });
    static std::vector<uint8_t> image(static_cast<size_t>(kW) * kH * 3);
    req.level = 5;
    req.rect = PcdRect{0, 0, kW, kH};
    req.rowStep = -kW * 3;
    req.bottomRow = image.data() + image.size() - kW * 3;
    const Timed deliver = BestCycles([&] { pcd::Deliver(p16, req); });
    const Timed whole = BestCycles([&] { ReadRgb(file, image.data()); });
    // As the module reads: strips of 64 KiB, decoded in a window that
    // moves down with them.
    const Timed banded = BestCycles([&] { ReadRgb(file, image.data(), 65536 / (kW * 3)); });
    const double px = static_cast<double>(kW) * kH;
    std::printf(
        "clock (calibrated loop): %.2f GHz; cycles: each stage's fastest run at the fastest "
        "clock measured between its runs\n",
        hz / 1e9);
    std::printf("%-30s %10s %12s\n", "stage (BASE*16, 1 core)", "ms", "cycles/px");
    auto line = [&](const char* what, Timed t) {
        std::printf("%-30s %10.2f %12.2f\n", what, t.seconds * 1e3, t.cycles / px);
    };
    line("Huffman decoding (in order)", huffman);
    line("  each row alone", alone);
    line("  two rows side by side", pairs);
    line("chroma widening", widen);
    line("upsample + residual", upsample);
    line("colour + interleave", colour);
    line("planes (DecodeWhole)", planes);
    line("delivery (Deliver, RGB)", deliver);
    line("whole RGB read", whole);
    line("RGB read in 64 KiB strips", banded);
    const double codes = static_cast<double>(decoded.codes);
    std::printf("Huffman: %lld codes, %.2f bits/code, %.2f cycles/code\n",
                static_cast<long long>(decoded.codes),
                codes > 0 ? static_cast<double>(decoded.bits) / codes : 0.0,
                codes > 0 ? huffman.cycles / codes : 0.0);
    std::printf("Huffman, each row alone: %.2f cycles/code; two rows side by side: %.2f\n",
                codes > 0 ? alone.cycles / codes : 0.0,
                pairCodes > 0 ? pairs.cycles / static_cast<double>(pairCodes) : 0.0);
    coded.map().source()->Destroy();
}

}  // namespace pcdbench
