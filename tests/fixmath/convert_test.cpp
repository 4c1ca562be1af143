// Conversions between long, Fixed, Frac, Extended and Comp, on both paths:
// the edge-case tables, then each routine against the host's own double and
// integer conversions over boundary values, special doubles and seeded
// random arguments.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/fixmath/fixmath_test_util.h"

namespace {

// ---- Edge-case tables ----------------------------------------------------------

struct LongCase {
    uint32_t in;
    uint32_t out;
};

class FixmathConvertTable : public BothPaths {};
INSTANTIATE_BOTH_PATHS(FixmathConvertTable);

TEST_P(FixmathConvertTable, Fix2Frac) {
    const LongCase cases[] = {{0x00010000, 0x40000000}, {0xFFFF0000, 0xC0000000},
                              {0x00020000, 0x00000000}, {0xFFFE0000, 0x80000000},
                              {0xFFFD0000, 0xC0000000}, {0x7FFFFFFF, 0x7FFFC000},
                              {0x00000001, 0x00004000}, {0x80000000, 0x80000000}};
    for (const LongCase& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(FIX2FRAC(L(c.in))), c.out) << std::hex << c.in;
    }
}

TEST_P(FixmathConvertTable, Frac2Fix) {
    const LongCase cases[] = {{0x40000000, 0x00010000}, {0xC0000000, 0xFFFF0000},
                              {0x80000000, 0xFFFE0000}, {0x7FFFFFFF, 0x0001FFFF},
                              {0xFFFFFFFF, 0xFFFFFFFF}, {0x00003FFF, 0x00000000},
                              {0x00004000, 0x00000001}, {0xFFFFC000, 0xFFFFFFFF}};
    for (const LongCase& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(FRAC2FIX(L(c.in))), c.out) << std::hex << c.in;
    }
}

TEST_P(FixmathConvertTable, Fix2LongAndLong2Fix) {
    EXPECT_EQ(FIX2LONG(L(0xFFFF8000)), -1);
    EXPECT_EQ(FIX2LONG(L(0x80000000)), -32768);
    EXPECT_EQ(FIX2LONG(0x00018000), 1);
    EXPECT_EQ(FIX2LONG(L(0xFFFE8000)), -2);
    EXPECT_EQ(FIX2LONG(0x7FFFFFFF), 32767);
    EXPECT_EQ(LONG2FIX(70000), 0x11700000);
    EXPECT_EQ(LONG2FIX(-70000), L(0xEE900000));  // -4464.0
    EXPECT_EQ(LONG2FIX(32768), L(0x80000000));
    EXPECT_EQ(LONG2FIX(-1), L(0xFFFF0000));
}

TEST_P(FixmathConvertTable, ToExtended) {
    EXPECT_EQ(FromExt(FIX2X(0x00018000)), 1.5);
    EXPECT_EQ(FromExt(FRAC2X(L(0x80000000))), -2.0);
    EXPECT_EQ(FromExt(LONG2X(L(0x80000000))), -2147483648.0);
    EXPECT_EQ(ExtBits(LONG2X(0)), 0u);
    EXPECT_EQ(ExtBits(FIX2X(0)), 0u);
    EXPECT_EQ(ExtBits(FRAC2X(0)), 0u);
    EXPECT_EQ(FromExt(FIX2X(1)), 1.0 / 65536);
    EXPECT_EQ(FromExt(FRAC2X(1)), std::ldexp(1.0, -30));
    EXPECT_EQ(FromExt(LONG2X(0x7FFFFFFF)), 2147483647.0);
    EXPECT_EQ(FromExt(FIX2X(L(0xFFFFFFFF))), -1.0 / 65536);
}

TEST_P(FixmathConvertTable, FromExtended) {
    EXPECT_EQ(X2FIX(ToExt(-1.5 / 65536)), -1);
    EXPECT_EQ(X2FIX(ToExt(0.99 / 65536)), 0);
    EXPECT_EQ(X2FIX(ToExt(32768.0)), 0x7FFFFFFF);
    EXPECT_EQ(X2FIX(ToExt(-32768.0)), L(0x80000000));
    EXPECT_EQ(X2FIX(ToExt(-32768.5)), L(0x80000000));
    EXPECT_EQ(X2FIX(ToExt(32767.99998474121)), 0x7FFFFFFF);
    EXPECT_EQ(X2FIX(ToExt(1.0)), 0x00010000);
    EXPECT_EQ(X2LONG(ToExt(2147483647.0)), 0x7FFFFFFF);
    EXPECT_EQ(X2LONG(ToExt(2147483648.0)), 0x7FFFFFFF);
    EXPECT_EQ(X2LONG(ToExt(-2147483648.0)), L(0x80000000));
    EXPECT_EQ(X2LONG(ToExt(-2147483649.0)), L(0x80000000));
    EXPECT_EQ(X2LONG(ToExt(-2147483647.9)), -2147483647);
    EXPECT_EQ(X2LONG(ToExt(std::numeric_limits<double>::infinity())), 0x7FFFFFFF);
    EXPECT_EQ(X2LONG(ToExt(-std::numeric_limits<double>::infinity())), L(0x80000000));
    EXPECT_EQ(X2LONG(ExtFromBits(0xFFF8000000000000ull)), L(0x80000000));  // NaN, sign set
    EXPECT_EQ(X2LONG(ExtFromBits(0x7FF8000000000000ull)), 0x7FFFFFFF);     // NaN, sign clear
    EXPECT_EQ(X2FRAC(ToExt(1.9999999999)), 0x7FFFFFFF);
    EXPECT_EQ(X2FRAC(ToExt(2.0)), 0x7FFFFFFF);
    EXPECT_EQ(X2FRAC(ToExt(-2.0)), L(0x80000000));
    EXPECT_EQ(X2FRAC(ToExt(0.5)), 0x20000000);
    EXPECT_EQ(X2FRAC(ToExt(-0.0)), 0);
    EXPECT_EQ(X2LONG(ToExt(0.9999999)), 0);
    EXPECT_EQ(X2LONG(ToExt(-0.9999999)), 0);
}

TEST_P(FixmathConvertTable, Num2Comp) {
    const uint8_t one[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(memcmp(NUM2COMP(ToExt(1.0)).bytes, one, 8), 0) << CompBytes(NUM2COMP(ToExt(1.0)));
    const uint8_t minusOne[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(memcmp(NUM2COMP(ToExt(-1.0)).bytes, minusOne, 8), 0);
    const uint8_t big[8] = {0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};  // 2^40 + 3
    EXPECT_EQ(memcmp(NUM2COMP(ToExt(1099511627779.0)).bytes, big, 8), 0)
        << CompBytes(NUM2COMP(ToExt(1099511627779.0)));
    EXPECT_EQ(CompValue(NUM2COMP(ToExt(-0.99))), 0);
    EXPECT_EQ(CompValue(NUM2COMP(ToExt(std::ldexp(1.0, 63)))), INT64_MAX);
    EXPECT_EQ(CompValue(NUM2COMP(ToExt(-std::ldexp(1.0, 63)))), INT64_MIN);
    EXPECT_EQ(CompValue(NUM2COMP(ToExt(std::ldexp(1.0, 52) + 1))), (int64_t{1} << 52) + 1);
    EXPECT_EQ(CompValue(NUM2COMP(ToExt(-std::ldexp(1.0, 62)))), -(int64_t{1} << 62));
    EXPECT_EQ(CompValue(NUM2COMP(ToExt(std::numeric_limits<double>::infinity()))), INT64_MAX);
    EXPECT_EQ(CompValue(NUM2COMP(ExtFromBits(0xFFF0000000000001ull))), INT64_MIN);  // -NaN
    EXPECT_EQ(CompValue(NUM2COMP(ToExt(-123456789.75))), -123456789);
}

// ---- Against the host's own conversions ----------------------------------------

// Truncation toward zero by the hardware, saturation by the sign bit.
int32_t ReferenceFromDouble(double d, int scale) {
    const bool negative = std::signbit(d);
    if (std::isnan(d))
        return negative ? INT32_MIN : INT32_MAX;
    const double scaled = d * std::ldexp(1.0, scale);  // exact, or an infinity
    if (std::fabs(scaled) >= 2147483648.0)
        return negative ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(scaled);
}

int64_t ReferenceToComp(double d) {
    const bool negative = std::signbit(d);
    if (std::isnan(d) || std::fabs(d) >= std::ldexp(1.0, 63)) {
        return negative ? INT64_MIN : INT64_MAX;
    }
    return static_cast<int64_t>(d);
}

// Doubles that matter for the conversions: zeros, subnormals, infinities,
// NaNs of both signs, the saturation thresholds of each scale and their
// neighbours, halves, and exact integers.
std::vector<double> SpecialDoubles() {
    std::vector<double> d;
    const double inf = std::numeric_limits<double>::infinity();
    const uint64_t nans[] = {0x7FF8000000000000ull, 0xFFF8000000000000ull, 0x7FF0000000000001ull,
                             0xFFF0000000000001ull, 0x7FFFFFFFFFFFFFFFull, 0xFFFFFFFFFFFFFFFFull,
                             0x7FF4000000000000ull};
    for (uint64_t bits : nans) {
        double n;
        memcpy(&n, &bits, 8);
        d.push_back(n);
    }
    const double base[] = {0.0,
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           std::nextafter(std::numeric_limits<double>::min(), 0.0),
                           std::numeric_limits<double>::max(),
                           inf,
                           0.5,
                           0.99,
                           1.0,
                           1.5,
                           2.0,
                           3.0,
                           65535.5,
                           1e300,
                           1e-300};
    for (double b : base) {
        d.push_back(b);
        d.push_back(-b);
    }
    for (int scale : {0, 16, 30, 63}) {
        for (int e = -2; e <= 2; ++e) {
            const double t = std::ldexp(1.0, 31 - scale + e);
            const double u = std::ldexp(1.0, -scale + e);
            for (double v : {t, u}) {
                for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, inf), v * 0.5 * 3,
                                 v - std::ldexp(v, -53) * 3}) {
                    d.push_back(w);
                    d.push_back(-w);
                }
            }
        }
    }
    return d;
}

class FixmathConvertReference : public BothPaths {};
INSTANTIATE_BOTH_PATHS(FixmathConvertReference);

TEST_P(FixmathConvertReference, ToExtendedMatchesHardware) {
    std::vector<int32_t> args = BoundaryValues();
    SweepRandom random{0x5EED0001};
    for (int i = 0; i < 200000; ++i) args.push_back(random.Arg());
    for (int32_t x : args) {
        ASSERT_EQ(ExtBits(LONG2X(x)), DoubleBits(static_cast<double>(x))) << x;
        ASSERT_EQ(ExtBits(FIX2X(x)), DoubleBits(x / 65536.0)) << x;
        ASSERT_EQ(ExtBits(FRAC2X(x)), DoubleBits(x / 1073741824.0)) << x;
    }
}

TEST_P(FixmathConvertReference, FromExtendedMatchesHardware) {
    std::vector<double> values = SpecialDoubles();
    SweepRandom random{0x5EED0002};
    for (int i = 0; i < 200000; ++i) {
        // Random bit patterns with exponents near the interesting range, plus
        // entirely random patterns.
        uint64_t bits = random.Next();
        if (i % 4 != 0) {
            const uint64_t exponent = 1023 - 34 + (bits >> 58) % 70;
            bits = (bits & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
        }
        double v;
        memcpy(&v, &bits, 8);
        values.push_back(v);
    }
    for (double v : values) {
        const Extended e = ToExt(v);
        ASSERT_EQ(X2LONG(e), ReferenceFromDouble(v, 0)) << std::hexfloat << v;
        ASSERT_EQ(X2FIX(e), ReferenceFromDouble(v, 16)) << std::hexfloat << v;
        ASSERT_EQ(X2FRAC(e), ReferenceFromDouble(v, 30)) << std::hexfloat << v;
        ASSERT_EQ(CompValue(NUM2COMP(e)), ReferenceToComp(v)) << std::hexfloat << v;
    }
}

TEST_P(FixmathConvertReference, RoundTripsThroughExtended) {
    std::vector<int32_t> args = BoundaryValues();
    SweepRandom random{0x5EED0003};
    for (int i = 0; i < 100000; ++i) args.push_back(random.Arg());
    for (int32_t x : args) {
        ASSERT_EQ(X2LONG(LONG2X(x)), x);
        ASSERT_EQ(X2FIX(FIX2X(x)), x);
        ASSERT_EQ(X2FRAC(FRAC2X(x)), x);
        ASSERT_EQ(CompValue(NUM2COMP(LONG2X(x))), x);
    }
}

TEST_P(FixmathConvertReference, ShiftsMatchIntegerArithmetic) {
    std::vector<int32_t> args = BoundaryValues();
    SweepRandom random{0x5EED0004};
    for (int i = 0; i < 200000; ++i) args.push_back(random.Arg());
    for (int32_t x : args) {
        const uint32_t u = static_cast<uint32_t>(x);
        const uint32_t fix2frac = ((u << 14) & 0x7FFFFFFFu) | (u & 0x80000000u);
        ASSERT_EQ(static_cast<uint32_t>(FIX2FRAC(x)), fix2frac) << x;
        // Floor division by 2^14 and 2^16.
        ASSERT_EQ(FRAC2FIX(x), static_cast<int32_t>(
                                   (int64_t{x} - ((int64_t{x} % 16384 + 16384) % 16384)) / 16384))
            << x;
        ASSERT_EQ(FIX2LONG(x), static_cast<int32_t>(
                                   (int64_t{x} - ((int64_t{x} % 65536 + 65536) % 65536)) / 65536))
            << x;
        ASSERT_EQ(static_cast<uint32_t>(LONG2FIX(x)), (u & 0xFFFFu) << 16) << x;
    }
}

// ---- The two paths agree bit for bit --------------------------------------------

TEST(FixmathConvertPaths, NarrowEqualsWide) {
    std::vector<int32_t> args = BoundaryValues();
    SweepRandom random{0x5EED0005};
    for (int i = 0; i < 200000; ++i) args.push_back(random.Arg());
    for (int32_t x : args) {
        for (int16_t s : {0, 16, 30}) {
            ASSERT_EQ(ExtBits(ToExtendedWide(x, s)), ExtBits(ToExtendedNarrow(x, s))) << x;
        }
        ASSERT_EQ(Fix2FracWide(x), Fix2FracNarrow(x)) << x;
        ASSERT_EQ(Frac2FixWide(x), Frac2FixNarrow(x)) << x;
    }
    for (double v : SpecialDoubles()) {
        const Extended e = ToExt(v);
        for (int16_t s : {0, 16, 30}) {
            ASSERT_EQ(FromExtendedWide(e, s), FromExtendedNarrow(e, s)) << v;
        }
        ASSERT_EQ(CompValue(Num2CompWide(e)), CompValue(Num2CompNarrow(e))) << v;
    }
    for (int i = 0; i < 200000; ++i) {
        const Extended e = ExtFromBits(random.Next());
        for (int16_t s : {0, 16, 30}) {
            ASSERT_EQ(FromExtendedWide(e, s), FromExtendedNarrow(e, s)) << ExtBits(e);
        }
        ASSERT_EQ(CompValue(Num2CompWide(e)), CompValue(Num2CompNarrow(e))) << ExtBits(e);
    }
}

}  // namespace
