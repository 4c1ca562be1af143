// bench_fixmath: nanoseconds per call of each of the 27 routines and SQRT64 on
// the wide path (/wide) and the narrow path (/narrow), and reference lines
// (Double*) that do the same work with the compiler's double arithmetic,
// each as a call that converts from the fixed-point arguments, computes in
// double (multiply, divide, sqrt, sin, atan2) and converts back. Every call
// takes its arguments from a table of 4096 random values, so calls are
// independent. After the run a summary prints the ratios against the goals:
// wide multiplies and divides within 2x of their double reference, square
// roots within 10x of the double sqrt, sine, cosine and arctangent faster
// than double sin / atan2, and every narrow path within 4x of its wide path.
#include <benchmark/benchmark.h>
#include <string.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fixmath/fixmath_internal.h"
#include "zuzezavu/fixmath.h"

namespace {

constexpr size_t kTable = 4096;
constexpr double kPi = 3.14159265358979323846;

struct Random {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [lo, hi].
    int32_t In(int64_t lo, int64_t hi) {
        return static_cast<int32_t>(
            lo + static_cast<int64_t>(Next() % static_cast<uint64_t>(hi - lo + 1)));
    }
};

// Argument tables. Products and quotients stay in range, so that the double
// references convert back without overflow.
struct Tables {
    std::vector<int32_t> mulA, mulB;      // |a|, |b| < 181.0: the Fixed product fits
    std::vector<int32_t> fracA, fracB;    // Frac values in (-1.4, 1.4)
    std::vector<int32_t> divX, divY;      // quotient in range for Fixed and Frac
    std::vector<int16_t> shortA, shortB;  // any shorts; shortB never 0
    std::vector<int32_t> any, anyB;       // any 32-bit values
    std::vector<int32_t> positive;        // non-negative values for the roots
    std::vector<Quad> radicands;          // below 2^62
    std::vector<Extended> extendeds;      // doubles in the Fixed range
    std::vector<Extended> fracExtendeds;  // doubles in the Frac range

    Tables() {
        Random r{0xBE0C4};
        for (size_t i = 0; i < kTable; ++i) {
            mulA.push_back(r.In(-181 * 65536, 181 * 65536));
            mulB.push_back(r.In(-181 * 65536, 181 * 65536));
            fracA.push_back(r.In(-0x5A000000, 0x5A000000));
            fracB.push_back(r.In(-0x5A000000, 0x5A000000));
            const int32_t y = r.In(1, 0x7FFFFFFF) * ((r.Next() & 1) ? 1 : -1);
            divY.push_back(y);
            divX.push_back(static_cast<int32_t>(y / (1 + static_cast<int64_t>(r.Next() % 1000))));
            shortA.push_back(static_cast<int16_t>(r.Next()));
            int16_t b = static_cast<int16_t>(r.Next());
            shortB.push_back(b == 0 ? int16_t{1} : b);
            any.push_back(static_cast<int32_t>(r.Next()));
            anyB.push_back(static_cast<int32_t>(r.Next()));
            positive.push_back(r.In(0, 0x7FFFFFFF));
            const uint64_t v = r.Next() >> 2;
            Quad q;
            memcpy(q.w, &v, 8);
            radicands.push_back(q);
            const double d = (static_cast<double>(r.In(-0x7FFFFFFF, 0x7FFFFFFF)) + 0.25) / 65536.0;
            Extended e;
            memcpy(e.bytes, &d, 8);
            extendeds.push_back(e);
            const double f = d / 16384.0;
            memcpy(e.bytes, &f, 8);
            fracExtendeds.push_back(e);
        }
    }
};

const Tables& T() {
    static const Tables tables;
    return tables;
}

// ---- Double references: one call each, converting in and out --------------------

__attribute__((noinline)) Fixed DoubleMul(Fixed a, Fixed b) {
    return static_cast<Fixed>(static_cast<double>(a) * static_cast<double>(b) * (1.0 / 65536.0));
}
__attribute__((noinline)) Fixed DoubleDiv(Fixed x, Fixed y) {
    return static_cast<Fixed>(static_cast<double>(x) / static_cast<double>(y) * 65536.0);
}
__attribute__((noinline)) Fixed DoubleSqrt(Fixed x) {
    return static_cast<Fixed>(std::sqrt(static_cast<double>(static_cast<uint32_t>(x)) * 65536.0));
}
__attribute__((noinline)) Frac DoubleSin(Fixed x) {
    return static_cast<Frac>(std::sin(static_cast<double>(x) * (kPi / 205888.0)) * 1073741824.0);
}
__attribute__((noinline)) Fixed DoubleAtan2(int32_t x, int32_t y) {
    return static_cast<Fixed>(std::atan2(static_cast<double>(y), static_cast<double>(x)) *
                              (205888.0 / kPi));
}
__attribute__((noinline)) Extended DoubleFromFixed(Fixed x) {
    const double d = static_cast<double>(x) * (1.0 / 65536.0);
    Extended e;
    memcpy(e.bytes, &d, 8);
    return e;
}
__attribute__((noinline)) Fixed DoubleToFixed(Extended e) {
    double d;
    memcpy(&d, e.bytes, 8);
    return static_cast<Fixed>(d * 65536.0);
}

// ---- Benchmarks ---------------------------------------------------------------------

template <typename Call>
void Run(benchmark::State& state, int16_t path, Call call) {
    SetCpuClass(path);
    size_t i = 0;
    for (auto _ : state) {
        call(i);
        i = (i + 1) & (kTable - 1);
    }
    SetCpuClass(1);
}

#define BENCH_BOTH(Name, Body)                              \
    void BM_##Name(benchmark::State& state, int16_t path) { \
        const Tables& t = T();                              \
        Run(state, path, [&](size_t i) { Body; });          \
    }                                                       \
    BENCHMARK_CAPTURE(BM_##Name, wide, int16_t{1});         \
    BENCHMARK_CAPTURE(BM_##Name, narrow, int16_t{-1});

#define BENCH_REFERENCE(Name, Body)             \
    void BM_##Name(benchmark::State& state) {   \
        const Tables& t = T();                  \
        Run(state, 1, [&](size_t i) { Body; }); \
    }                                           \
    BENCHMARK(BM_##Name);

BENCH_REFERENCE(DoubleMul, benchmark::DoNotOptimize(DoubleMul(t.mulA[i], t.mulB[i])))
BENCH_BOTH(SHORTMUL, benchmark::DoNotOptimize(SHORTMUL(t.shortA[i], t.shortB[i])))
BENCH_BOTH(FIXMUL, benchmark::DoNotOptimize(FIXMUL(t.mulA[i], t.mulB[i])))
BENCH_BOTH(FRACMUL, benchmark::DoNotOptimize(FRACMUL(t.fracA[i], t.fracB[i])))
BENCH_BOTH(LONGMUL, Comp c; LONGMUL(t.any[i], t.anyB[i], &c); benchmark::DoNotOptimize(c))

BENCH_REFERENCE(DoubleDiv, benchmark::DoNotOptimize(DoubleDiv(t.divX[i], t.divY[i])))
BENCH_BOTH(FIXDIV, benchmark::DoNotOptimize(FIXDIV(t.divX[i], t.divY[i])))
BENCH_BOTH(FRACDIV, benchmark::DoNotOptimize(FRACDIV(t.divX[i], t.divY[i])))
BENCH_BOTH(FIXRATIO, benchmark::DoNotOptimize(FIXRATIO(t.shortA[i], t.shortB[i])))
BENCH_BOTH(FIXROUND, benchmark::DoNotOptimize(FIXROUND(t.any[i])))

BENCH_REFERENCE(DoubleSqrt, benchmark::DoNotOptimize(DoubleSqrt(t.positive[i])))
BENCH_BOTH(SQRT64, benchmark::DoNotOptimize(SQRT64(t.radicands[i])))
BENCH_BOTH(LONGSQRT, benchmark::DoNotOptimize(LONGSQRT(t.positive[i])))
BENCH_BOTH(FIXSQRT, benchmark::DoNotOptimize(FIXSQRT(t.positive[i])))
BENCH_BOTH(FRACSQRT, benchmark::DoNotOptimize(FRACSQRT(t.positive[i])))
BENCH_BOTH(LONGHYPOT, benchmark::DoNotOptimize(LONGHYPOT(t.divX[i], t.divY[i] / 2)))
BENCH_BOTH(SHORTHYPOT, benchmark::DoNotOptimize(SHORTHYPOT(t.shortA[i], t.shortB[i])))

BENCH_REFERENCE(DoubleSin, benchmark::DoNotOptimize(DoubleSin(t.any[i])))
BENCH_BOTH(FRACSIN, benchmark::DoNotOptimize(FRACSIN(t.any[i])))
BENCH_BOTH(FRACCOS, benchmark::DoNotOptimize(FRACCOS(t.any[i])))
BENCH_REFERENCE(DoubleAtan2, benchmark::DoNotOptimize(DoubleAtan2(t.any[i], t.anyB[i])))
BENCH_BOTH(FIXATAN2, benchmark::DoNotOptimize(FIXATAN2(t.any[i], t.anyB[i])))

BENCH_REFERENCE(DoubleFromFixed, benchmark::DoNotOptimize(DoubleFromFixed(t.any[i])))
BENCH_BOTH(LONG2X, benchmark::DoNotOptimize(LONG2X(t.any[i])))
BENCH_BOTH(FIX2X, benchmark::DoNotOptimize(FIX2X(t.any[i])))
BENCH_BOTH(FRAC2X, benchmark::DoNotOptimize(FRAC2X(t.any[i])))
BENCH_REFERENCE(DoubleToFixed, benchmark::DoNotOptimize(DoubleToFixed(t.extendeds[i])))
BENCH_BOTH(X2LONG, benchmark::DoNotOptimize(X2LONG(t.extendeds[i])))
BENCH_BOTH(X2FIX, benchmark::DoNotOptimize(X2FIX(t.extendeds[i])))
BENCH_BOTH(X2FRAC, benchmark::DoNotOptimize(X2FRAC(t.fracExtendeds[i])))
BENCH_BOTH(NUM2COMP, benchmark::DoNotOptimize(NUM2COMP(t.extendeds[i])))
BENCH_BOTH(FIX2FRAC, benchmark::DoNotOptimize(FIX2FRAC(t.any[i])))
BENCH_BOTH(FRAC2FIX, benchmark::DoNotOptimize(FRAC2FIX(t.any[i])))
BENCH_BOTH(FIX2LONG, benchmark::DoNotOptimize(FIX2LONG(t.any[i])))
BENCH_BOTH(LONG2FIX, benchmark::DoNotOptimize(LONG2FIX(t.any[i])))

// Prints as usual and keeps each benchmark's nanoseconds per call.
class NsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            ns[run.run_name.function_name +
               (run.run_name.args.empty() ? "" : "/" + run.run_name.args)] =
                run.GetAdjustedRealTime() *
                benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
    }
    std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    NsReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto get = [&](const std::string& name) {
        const auto it = reporter.ns.find(name);
        return it == reporter.ns.end() ? 0.0 : it->second;
    };
    struct Goal {
        const char* routine;
        const char* reference;
        double limit;  // wide / reference at most (0: no goal, figures only)
        bool strict;   // wide must be below the reference
    };
    const Goal goals[] = {
        {"SHORTMUL", "BM_DoubleMul", 2, false},
        {"FIXMUL", "BM_DoubleMul", 2, false},
        {"FRACMUL", "BM_DoubleMul", 2, false},
        {"LONGMUL", "BM_DoubleMul", 2, false},
        {"FIXDIV", "BM_DoubleDiv", 2, false},
        {"FRACDIV", "BM_DoubleDiv", 2, false},
        {"FIXRATIO", "BM_DoubleDiv", 2, false},
        {"FIXROUND", "BM_DoubleDiv", 0, false},
        {"SQRT64", "BM_DoubleSqrt", 10, false},
        {"LONGSQRT", "BM_DoubleSqrt", 10, false},
        {"FIXSQRT", "BM_DoubleSqrt", 10, false},
        {"FRACSQRT", "BM_DoubleSqrt", 10, false},
        {"LONGHYPOT", "BM_DoubleSqrt", 10, false},
        {"SHORTHYPOT", "BM_DoubleSqrt", 10, false},
        {"FRACSIN", "BM_DoubleSin", 1, true},
        {"FRACCOS", "BM_DoubleSin", 1, true},
        {"FIXATAN2", "BM_DoubleAtan2", 1, true},
        {"LONG2X", "BM_DoubleFromFixed", 0, false},
        {"FIX2X", "BM_DoubleFromFixed", 0, false},
        {"FRAC2X", "BM_DoubleFromFixed", 0, false},
        {"X2LONG", "BM_DoubleToFixed", 0, false},
        {"X2FIX", "BM_DoubleToFixed", 0, false},
        {"X2FRAC", "BM_DoubleToFixed", 0, false},
        {"NUM2COMP", "BM_DoubleToFixed", 0, false},
        {"FIX2FRAC", "", 0, false},
        {"FRAC2FIX", "", 0, false},
        {"FIX2LONG", "", 0, false},
        {"LONG2FIX", "", 0, false},
    };
    std::printf("\n%-11s %8s %8s %-18s %8s %9s %9s\n", "routine", "wide ns", "narrow", "reference",
                "ref ns", "wide/ref", "nar/wide");
    int missed = 0;
    for (const Goal& g : goals) {
        const double wide = get(std::string("BM_") + g.routine + "/wide");
        const double narrow = get(std::string("BM_") + g.routine + "/narrow");
        if (wide == 0)
            continue;
        const double reference = g.reference[0] != '\0' ? get(g.reference) : 0;
        const double toReference = reference > 0 ? wide / reference : 0;
        const double toWide = narrow / wide;
        const bool referenceMissed = g.limit > 0 && reference > 0 &&
                                     (g.strict ? toReference >= g.limit : toReference > g.limit);
        const bool narrowMissed = toWide > 4;
        missed += referenceMissed + narrowMissed;
        char goal[32] = "";
        if (g.limit > 0)
            std::snprintf(goal, sizeof goal, g.strict ? "<%.0fx" : "<=%.0fx", g.limit);
        std::printf("%-11s %8.2f %8.2f %-18s %8.2f %8.2fx %8.2fx  %s%s%s\n", g.routine, wide,
                    narrow, g.reference[0] != '\0' ? g.reference + 3 : "-", reference, toReference,
                    toWide, goal, referenceMissed ? " MISSED" : "",
                    narrowMissed ? " narrow>4x" : "");
    }
    std::printf("goals missed: %d\n", missed);
    return 0;
}
