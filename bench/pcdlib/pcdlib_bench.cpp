// A full BASE*16 read in gray, raw YCC and RGB, one core; and the read a
// module makes, in strips of 64 KiB under a small memory limit. First two
// tables: the stages of the read in cycles per pixel (stages.cpp), and the
// whole RGB read on 1 to 16 threads (PcdSetThreads).
//
// The file is made by the writer from a synthetic photograph-like image
// (gradients, waves, fine texture), or taken from PCD_BENCH_FILE.
// Counters: MP/s (megapixels delivered per second), peak_ratio (the most the
// library held during one read divided by the bytes of the delivered image),
// cpu_ms (processor time of the whole process per read: the library's
// helpers, waiting included, with the caller's thread).
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "bench/pcdlib/stages.h"
#include "internal.h"
#include "tests/pcdlib/fixtures.h"

namespace {

// Seconds of processor time the process has taken, on all its threads.
double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const std::vector<uint8_t>& File() {
    static const std::vector<uint8_t> file = [] {
        if (const char* path = std::getenv("PCD_BENCH_FILE")) {
            std::ifstream in(path, std::ios::binary);
            return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        }
        return pcdtest::Fixture().file;
    }();
    return file;
}

void ReadBase16(benchmark::State& state) {
    const int16_t colour = static_cast<int16_t>(state.range(0));
    const int components = colour == PCD_GRAY ? 1 : 3;
    const size_t bytes = 3072u * 2048u * components;
    std::vector<uint8_t> out(bytes);
    const std::vector<uint8_t>& file = File();
    PcdSetMemoryLimit(INT32_MAX);
    PcdSetThreads(static_cast<int16_t>(state.range(1)));
    double peakRatio = 0;
    const double cpu0 = ProcessCpuSeconds();
    for (auto _ : state) {
        const int64_t base = pcd::BytesInUse();
        pcd::ResetPeak();
        PcdImage im = 0;
        if (pcd::OpenMemoryImage(file.data(), file.size(), &im) != 0 ||
            PcdSetResolution(im, PCD_RES_16BASE) != 0 || PcdSetColorMode(im, colour) != 0) {
            state.SkipWithError("cannot open the file at BASE*16");
            break;
        }
        PcdRect r{0, 0, 3072, 2048};
        const int32_t rowBytes = 3072 * components;
        if (PcdReadRect(im, &r, out.data() + (bytes - rowBytes), -rowBytes) != 0) {
            state.SkipWithError("read failed");
            break;
        }
        PcdClose(im);
        peakRatio = static_cast<double>(pcd::PeakBytes() - base) / static_cast<double>(bytes);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] =
        benchmark::Counter(3072.0 * 2048.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_ratio"] = peakRatio;
    state.counters["cpu_ms"] =
        benchmark::Counter((ProcessCpuSeconds() - cpu0) * 1e3, benchmark::Counter::kAvgIterations);
    PcdSetThreads(1);
}
BENCHMARK(ReadBase16)
    ->Args({PCD_GRAY, 1})
    ->Args({PCD_YCC, 1})
    ->Args({PCD_RGB, 1})
    ->Args({PCD_RGB, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// As the module reads: RGB strips of at most 64 KiB, top to bottom, under
// the limit it sets for a host memory figure of 8 MiB.
void ReadBase16InStrips(benchmark::State& state) {
    const int32_t rowBytes = 3072 * 3;
    const int stripRows = 65536 / rowBytes;
    std::vector<uint8_t> strip(static_cast<size_t>(rowBytes) * stripRows);
    const std::vector<uint8_t>& file = File();
    double peakRatio = 0;
    for (auto _ : state) {
        PcdSetMemoryLimit(static_cast<int32_t>(state.range(0)));
        const int64_t base = pcd::BytesInUse();
        pcd::ResetPeak();
        PcdImage im = 0;
        if (pcd::OpenMemoryImage(file.data(), file.size(), &im) != 0 ||
            PcdSetResolution(im, PCD_RES_16BASE) != 0 || PcdSetColorMode(im, PCD_RGB) != 0) {
            state.SkipWithError("cannot open the file at BASE*16");
            break;
        }
        for (int top = 0; top < 2048; top += stripRows) {
            const int bottom = top + stripRows < 2048 ? top + stripRows : 2048;
            PcdRect r{0, static_cast<int16_t>(top), 3072, static_cast<int16_t>(bottom)};
            PcdReadRect(im, &r, strip.data() + static_cast<size_t>(bottom - top - 1) * rowBytes,
                        -rowBytes);
        }
        PcdClose(im);
        peakRatio = static_cast<double>(pcd::PeakBytes() - base) / (3072.0 * 2048.0 * 3.0);
        benchmark::DoNotOptimize(strip.data());
    }
    PcdSetMemoryLimit(INT32_MAX);
    state.counters["MP/s"] =
        benchmark::Counter(3072.0 * 2048.0 / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["peak_ratio"] = peakRatio;
}
BENCHMARK(ReadBase16InStrips)
    ->Arg(8 * 1024 * 1024 / 3)
    ->Arg(INT32_MAX)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One whole RGB read of BASE*16 into `out` (3072 x 2048 x 3 bytes).
void ReadRgb(std::vector<uint8_t>& out) {
    const std::vector<uint8_t>& file = File();
    PcdImage im = 0;
    pcd::OpenMemoryImage(file.data(), file.size(), &im);
    PcdSetResolution(im, PCD_RES_16BASE);
    PcdRect r{0, 0, 3072, 2048};
    PcdReadRect(im, &r, out.data() + (out.size() - 3072 * 3), -3072 * 3);
    PcdClose(im);
}

double SecondsNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Seconds of the best of five whole RGB reads of BASE*16 on `threads`.
double RgbReadSeconds(int threads) {
    std::vector<uint8_t> out(3072u * 2048u * 3u);
    PcdSetThreads(static_cast<int16_t>(threads));
    double best = 1e30;
    for (int i = 0; i < 5; ++i) {
        const double t0 = SecondsNow();
        ReadRgb(out);
        best = std::min(best, SecondsNow() - t0);
    }
    PcdSetThreads(1);
    return best;
}

// One run of `procs` processes, each making kReadsApart whole RGB reads on
// one thread, started together: seconds from the start to the end of the
// last. This is what the machine gives the very work of a read (its
// decoding, its memory traffic) done that many times over on as many
// cores, with nothing shared but the file's pages. (Each process has
// planes and an output of its own: where the caches set the pace, that
// asks more of them than one read on that many threads.) Each child
// writes the time it ended (the steady clock is the system's) to a pipe.
constexpr int kReadsApart = 4;

bool WriteAll(int fd, const void* p, size_t n) {
    return write(fd, p, n) == static_cast<ssize_t>(n);
}
bool ReadAll(int fd, void* p, size_t n) {
    return read(fd, p, n) == static_cast<ssize_t>(n);
}

[[noreturn]] void ReadApart(int ready, int go, int done) {
    PcdSetThreads(1);
    std::vector<uint8_t> out(3072u * 2048u * 3u);
    ReadRgb(out);  // pages of its own, faulted in before the start
    char c = 0;
    bool ok = WriteAll(ready, &c, 1) && ReadAll(go, &c, 1);
    for (int i = 0; ok && i < kReadsApart; ++i) ReadRgb(out);
    const double end = ok ? SecondsNow() : -1;
    _exit(WriteAll(done, &end, sizeof end) ? 0 : 1);
}

// Negative when a process could not be made or reported nothing.
double ApartSeconds(int procs) {
    int ready[2], go[2], done[2];
    if (pipe(ready) != 0 || pipe(go) != 0 || pipe(done) != 0)
        return -1;
    int made = 0;
    for (; made < procs; ++made) {
        const pid_t pid = fork();
        if (pid == 0)
            ReadApart(ready[1], go[0], done[1]);
        if (pid < 0)
            break;
    }
    char c = 0;
    bool ok = made == procs;
    for (int i = 0; ok && i < made; ++i) ok = ReadAll(ready[0], &c, 1);
    const double t0 = SecondsNow();
    const std::vector<char> start(static_cast<size_t>(made), 0);
    WriteAll(go[1], start.data(), start.size());
    double last = 0;
    for (int i = 0; i < made; ++i) {
        double end = -1;
        ok = ReadAll(done[0], &end, sizeof end) && end > 0 && ok;
        last = std::max(last, end);
    }
    for (int i = 0; i < made; ++i) wait(nullptr);
    for (int fd : {ready[0], ready[1], go[0], go[1], done[0], done[1]}) close(fd);
    return ok ? (last - t0) / kReadsApart : -1;
}

// The fastest of three runs: seconds a read takes while `procs` run.
double BestApartSeconds(int procs) {
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
        const double s = ApartSeconds(procs);
        if (s < 0)
            return -1;
        best = std::min(best, s);
    }
    return best;
}

// One run of `threads` independent loops, one per thread, each a chain
// of table lookups (as decoding does) in its own table, on its own stack:
// nothing is shared but the start. Seconds from the start, given once
// every thread is up, to the end of the last loop.
double LoopsSeconds(int threads) {
    using Clock = std::chrono::steady_clock;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<Clock::time_point> ends(static_cast<size_t>(threads));
    std::vector<std::thread> loops;
    for (int t = 0; t < threads; ++t)
        loops.emplace_back([&, t] {
            alignas(64) uint16_t table[4096];
            for (int k = 0; k < 4096; ++k) table[k] = static_cast<uint16_t>(k * 40503u);
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            uint64_t x = 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(t), sum = 0;
            for (int k = 0; k < 8'000'000; ++k) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                sum += table[(x + sum) & 4095];
            }
            benchmark::DoNotOptimize(sum);
            ends[static_cast<size_t>(t)] = Clock::now();
        });
    while (ready.load() < threads) std::this_thread::yield();
    const auto t0 = Clock::now();
    go.store(true);
    for (std::thread& l : loops) l.join();
    return std::chrono::duration<double>(*std::max_element(ends.begin(), ends.end()) - t0).count();
}

// The fastest of several runs of LoopsSeconds: on a shared machine the
// others' load only ever slows a run down.
double BestLoopsSeconds(int threads) {
    double best = 1e30;
    for (int i = 0; i < 7; ++i) best = std::min(best, LoopsSeconds(threads));
    return best;
}

// The read's speedup on t threads, and beside it two bounds the machine
// sets now: the speedup it gives t independent loops (t times the work in
// the time of one), and the speedup of t reads made apart, each on one
// thread of its own process ("apart": t times the reads in the time of
// one). On a shared machine, and where the cores share their caches,
// memory or clock, both stay below t.
void PrintThreadScaling() {
    const double hz = pcdbench::MeasuredClock();
    std::printf("\nBASE*16 RGB read (%u cores seen)\n%8s %10s %12s %8s %8s %8s %8s\n",
                std::thread::hardware_concurrency(), "threads", "ms", "cycles/px", "speedup",
                "machine", "apart", "of apart");
    // One thread's read, loop and read apart are timed again beside each
    // count, and every row is printed against the fastest of them: on a
    // shared machine their times drift.
    constexpr int kCounts[] = {1, 2, 4, 8, 12, 16};
    constexpr int kRows = sizeof kCounts / sizeof kCounts[0];
    double reads[kRows], loops[kRows], apart[kRows];
    for (int i = 0; i < kRows; ++i) {
        reads[i] = RgbReadSeconds(kCounts[i]);
        loops[i] = BestLoopsSeconds(kCounts[i]);
        apart[i] = BestApartSeconds(kCounts[i]);
        reads[0] = std::min(reads[0], RgbReadSeconds(1));
        loops[0] = std::min(loops[0], BestLoopsSeconds(1));
        apart[0] = std::min(apart[0], BestApartSeconds(1));
    }
    for (int i = 0; i < kRows; ++i) {
        const double s = reads[i];
        const double speedup = reads[0] / s;
        const double apartSpeedup = kCounts[i] * apart[0] / apart[i];
        std::printf("%8d %10.2f %12.2f %8.2f %8.2f", kCounts[i], s * 1e3,
                    s * hz / (3072.0 * 2048.0), speedup, kCounts[i] * loops[0] / loops[i]);
        if (apart[i] > 0 && apart[0] > 0)
            std::printf(" %8.2f %7.0f%%\n", apartSpeedup, 100 * speedup / apartSpeedup);
        else
            std::printf(" %8s %8s\n", "-", "-");
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    pcdbench::PrintStages(File());
    PrintThreadScaling();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
