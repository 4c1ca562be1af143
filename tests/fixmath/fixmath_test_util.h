// Helpers shared by the fixed-point library's tests: Extended and Comp from
// and to the host's own double and 64-bit integers, and a fixture that runs
// each test once on the wide and once on the narrow path.
#ifndef ZUZ_TESTS_FIXMATH_TEST_UTIL_H
#define ZUZ_TESTS_FIXMATH_TEST_UTIL_H

#include <gtest/gtest.h>
#include <string.h>

#include <cstdint>
#include <string>

#include "fixmath/fixmath_internal.h"
#include "zuzezavu/fixmath.h"

inline Extended ToExt(double d) {
    Extended e;
    memcpy(e.bytes, &d, 8);
    return e;
}

inline Extended ExtFromBits(uint64_t bits) {
    Extended e;
    memcpy(e.bytes, &bits, 8);
    return e;
}

inline uint64_t ExtBits(const Extended& e) {
    uint64_t bits;
    memcpy(&bits, e.bytes, 8);
    return bits;
}

inline uint64_t DoubleBits(double d) {
    uint64_t bits;
    memcpy(&bits, &d, 8);
    return bits;
}

inline double FromExt(const Extended& e) {
    double d;
    memcpy(&d, e.bytes, 8);
    return d;
}

// The 64-bit integer a Comp holds: high half in bytes 0-3, low half in 4-7.
inline int64_t CompValue(const Comp& c) {
    uint32_t high, low;
    memcpy(&high, c.bytes, 4);
    memcpy(&low, c.bytes + 4, 4);
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

inline std::string CompBytes(const Comp& c) {
    std::string s;
    char buf[4];
    for (int i = 0; i < 8; ++i) {
        snprintf(buf, sizeof buf, i ? " %02X" : "%02X", c.bytes[i]);
        s += buf;
    }
    return s;
}

inline int32_t L(uint32_t bits) {
    return static_cast<int32_t>(bits);
}

// Runs each test on the wide path (CpuClass 1) and the narrow path (-1).
class BothPaths : public ::testing::TestWithParam<int16_t> {
protected:
    void SetUp() override { SetCpuClass(GetParam()); }
    void TearDown() override { SetCpuClass(1); }
};

inline std::string PathName(const ::testing::TestParamInfo<int16_t>& info) {
    return info.param > 0 ? "Wide" : "Narrow";
}

#define INSTANTIATE_BOTH_PATHS(Suite) \
    INSTANTIATE_TEST_SUITE_P(Paths, Suite, ::testing::Values(int16_t{1}, int16_t{-1}), PathName)

// Boundary values of a 32-bit argument: 0, +-1, the carry boundaries of each
// 16-bit word and byte, the extremes, powers of two and their neighbours.
inline std::vector<int32_t> BoundaryValues() {
    std::vector<uint32_t> u = {
        0,           1,           2,           3,           0xFFFFFFFFu, 0xFFFFFFFEu, 0x7FFFFFFFu,
        0x80000000u, 0x80000001u, 0x7FFFFFFEu, 0x0000FFFFu, 0x00010000u, 0x00010001u, 0xFFFF0000u,
        0xFFFEFFFFu, 0xFFFF0001u, 0x00008000u, 0x00007FFFu, 0xFFFF8000u, 0xFFFF7FFFu, 0x0000FFFEu,
        0x00FFFFFFu, 0x01000000u, 0x000000FFu, 0x00000100u, 0xFF000000u, 0x00FF00FFu, 0xFF00FF00u,
        0x55555555u, 0xAAAAAAAAu, 0x12345678u, 0x0000C910u, 0x00019220u, 0x00032440u, 0x40000000u,
        0xC0000000u, 0x3FFFFFFFu, 0xBFFFFFFFu};
    for (int b = 0; b < 32; ++b) {
        const uint32_t p = uint32_t{1} << b;
        u.push_back(p);
        u.push_back(p - 1);
        u.push_back(p + 1);
        u.push_back(0u - p);
        u.push_back(0u - p - 1);
        u.push_back(0u - p + 1);
    }
    std::vector<int32_t> v;
    for (uint32_t x : u) v.push_back(static_cast<int32_t>(x));
    return v;
}

// A small, fast, seeded generator (splitmix64) for the random sweeps.
struct SweepRandom {
    uint64_t state;
    uint64_t Next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Mostly uniform, sometimes a value with few significant bits, so that
    // the leading-zero shortcuts and small magnitudes are well covered.
    int32_t Arg() {
        const uint64_t r = Next();
        const uint32_t v = static_cast<uint32_t>(r);
        switch ((r >> 32) & 7) {
            case 0:
                return static_cast<int32_t>(v >> ((r >> 35) & 31));
            case 1:
                return -static_cast<int32_t>(v >> (((r >> 35) & 31) | 1));
            default:
                return static_cast<int32_t>(v);
        }
    }
};

#endif  // ZUZ_TESTS_FIXMATH_TEST_UTIL_H
