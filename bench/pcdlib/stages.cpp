#include "bench/pcdlib/stages.h"

#include <chrono>
#include <cstdio>

#include "coded_levels.h"
#include "deliver.h"
#include "pixel_rows.h"
#include "plane_cache.h"
#include "upsample.h"

namespace pcdbench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kW = pcd::kLevelWidth[5];
constexpr int kH = pcd::kLevelHeight[5];
constexpr int kRepeats = 5;

// Best of kRepeats runs of `work`, in seconds.
template <typename Work>
double BestSeconds(Work work) {
    double best = 1e30;
    for (int i = 0; i < kRepeats; ++i) {
        const auto t0 = Clock::now();
        work();
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        best = s < best ? s : best;
    }
    return best;
}

// The whole walk over the BASE*16 stream with its residuals decoded and
// dropped into one row; the codes it decoded.
int64_t DecodeCodes(pcd::CodedLevels& coded) {
    int64_t start = 0;
    if (coded.Prepare(pcd::kLevel16Base, &start) != PCD_OK)
        return 0;
    pcd::BitReader br;
    br.Init(coded.source(), start * 8);
    static int8_t res[kW];
    int64_t codes = 0;
    int plane = 0, row = 0;
    while (br.NextRow(&plane, &row) && row < kH) {
        const int index = plane == pcd::kPlaneY ? 0 : plane - 1;
        const int n = index == 0 ? kW : kW / 2;
        if (br.DecodeRow(coded.Table(index), res, n) != PCD_OK)
            break;
        codes += n;
    }
    return codes;
}

}  // namespace

double MeasuredClock() {
    constexpr int64_t kAdds = 400'000'000;
    uint64_t x = 0;
    const double s = BestSeconds([&] {
        for (int64_t i = 0; i < kAdds / 8; ++i) {
            // Eight dependent additions the compiler may not merge.
            for (int k = 0; k < 8; ++k) asm volatile("add $1, %0" : "+r"(x));
        }
    });
    return static_cast<double>(kAdds) / s;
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
    int64_t codes = 0;
    const double huffman = BestSeconds([&] { codes = DecodeCodes(coded); });
    static uint8_t row[kW], cb[kW], cr[kW], out[kW * 3];
    static int8_t zero[kW];
    const double widen = BestSeconds([&] {
        for (int y = 0; y < kH; ++y) {
            pcd::ChromaSpan(p16.c1, y, 0, kW, cb);
            pcd::ChromaSpan(p16.c2, y, 0, kW, cr);
        }
    });
    const double upsample = BestSeconds([&] {
        for (int y = 0; y < kH; ++y) pcd::UpRowPlusResidual(p4.y, y, zero, row);
        for (int y = 0; y < kH / 2; ++y) {
            pcd::UpRowPlusResidual(p4.c1, y, zero, cb);
            pcd::UpRowPlusResidual(p4.c2, y, zero, cr);
        }
    });
    const double colour = BestSeconds([&] {
        for (int y = 0; y < kH; ++y) pcd::PackedBgrRow(p16.y.Row(y), cb, cr, kW, out);
    });
    // The two halves of a whole read: the planes of the level (BASE*4
    // and its residuals included), and their delivery as RGB rows.
    const double planes = BestSeconds([&] {
        pcd::LevelPlanes p;
        pcd::DecodeWhole(coded, 5, true, req, &p);
    });
    static std::vector<uint8_t> image(static_cast<size_t>(kW) * kH * 3);
    req.level = 5;
    req.rect = PcdRect{0, 0, kW, kH};
    req.rowStep = -kW * 3;
    req.bottomRow = image.data() + image.size() - kW * 3;
    const double deliver = BestSeconds([&] { pcd::Deliver(p16, req); });
    const double px = static_cast<double>(kW) * kH;
    std::printf("clock (calibrated loop): %.2f GHz\n", hz / 1e9);
    std::printf("%-26s %10s %12s\n", "stage (BASE*16, 1 core)", "ms", "cycles/px");
    auto line = [&](const char* what, double s) {
        std::printf("%-26s %10.2f %12.2f\n", what, s * 1e3, s * hz / px);
    };
    line("Huffman decoding", huffman);
    line("chroma widening", widen);
    line("upsample + residual", upsample);
    line("colour + interleave", colour);
    line("planes (DecodeWhole)", planes);
    line("delivery (Deliver, RGB)", deliver);
    std::printf("Huffman: %lld codes, %.2f cycles/code\n", static_cast<long long>(codes),
                codes > 0 ? huffman * hz / static_cast<double>(codes) : 0.0);
    coded.map().source()->Destroy();
}

}  // namespace pcdbench
