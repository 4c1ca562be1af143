// Square roots and hypotenuse on both paths: the edge-case tables, SQRT64
// over the whole range below 2^62, and each routine against exact integer
// square roots.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/fixmath/fixmath_reference.h"
#include "tests/fixmath/fixmath_test_util.h"

namespace {

Quad ToQuad(uint64_t v) {
    Quad q;
    memcpy(q.w, &v, 8);
    return q;
}

class FixmathSqrtTable : public BothPaths {};
INSTANTIATE_BOTH_PATHS(FixmathSqrtTable);

struct Case {
    uint32_t in, out;
};

TEST_P(FixmathSqrtTable, LongSqrt) {
    const Case cases[] = {{0, 0},
                          {1, 1},
                          {3, 1},
                          {4, 2},
                          {0x7FFFFFFF, 46340},
                          {0xFFFFFFFF, 65535},
                          {0xFFFFFFFE, 65535},
                          {0xFFFE0001, 65535},
                          {0xFFFE0000, 65534},
                          {24, 4},
                          {25, 5}};
    for (const Case& c : cases) EXPECT_EQ(LONGSQRT(L(c.in)), L(c.out)) << std::hex << c.in;
}

TEST_P(FixmathSqrtTable, FixSqrt) {
    const Case cases[] = {{0x00010000, 0x00010000},
                          {0x00020000, 0x00016A09},
                          {0x00040000, 0x00020000},
                          {0x00004000, 0x00008000},
                          {0x00000001, 0x00000100},
                          {0xFFFF0000, 0x00FFFF7F},
                          {0, 0},
                          {0xFFFFFFFF, 0x00FFFFFF}};
    for (const Case& c : cases) EXPECT_EQ(FIXSQRT(L(c.in)), L(c.out)) << std::hex << c.in;
}

TEST_P(FixmathSqrtTable, FracSqrt) {
    const Case cases[] = {{0x40000000, 0x40000000},
                          {0x20000000, 0x2D413CCC},
                          {0x7FFFFFFF, 0x5A827999},
                          {0xC0000000, 0x6ED9EBA1},
                          {0xFFFFFFFF, 0x7FFFFFFF},
                          {0x00000001, 0x00008000},
                          {0, 0},
                          {0x10000000, 0x20000000}};
    for (const Case& c : cases) EXPECT_EQ(FRACSQRT(L(c.in)), L(c.out)) << std::hex << c.in;
}

TEST_P(FixmathSqrtTable, LongHypot) {
    EXPECT_EQ(LONGHYPOT(3, 4), 5);
    EXPECT_EQ(LONGHYPOT(-5, -12), 13);
    EXPECT_EQ(LONGHYPOT(0x7FFFFFFF, 0), 0x7FFFFFFF);
    EXPECT_EQ(LONGHYPOT(0, -0x7FFFFFFF), 0x7FFFFFFF);
    EXPECT_EQ(LONGHYPOT(0x40000000, 0x40000000), 0x5A827999);
    EXPECT_EQ(LONGHYPOT(0, 0), 0);
    // Beyond 2^62 the hypotenuse is no long: the library returns 0x7FFFFFFF.
    EXPECT_EQ(LONGHYPOT(INT32_MIN, 0), 0x7FFFFFFF);
    EXPECT_EQ(LONGHYPOT(INT32_MIN, INT32_MIN), 0x7FFFFFFF);
    EXPECT_EQ(LONGHYPOT(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
    EXPECT_EQ(LONGHYPOT(0x5A827999, 0x5A82799A), 0x7FFFFFFF);  // just past 2^62
    EXPECT_EQ(LONGHYPOT(0x5A827999, 0x5A827999), 0x7FFFFFFE);  // just below
}

TEST_P(FixmathSqrtTable, ShortHypot) {
    EXPECT_EQ(SHORTHYPOT(3, 4), 5);
    EXPECT_EQ(SHORTHYPOT(-32768, -32768), 46340);
    EXPECT_EQ(SHORTHYPOT(32767, 32767), 46339);
    EXPECT_EQ(SHORTHYPOT(0, 0), 0);
    EXPECT_EQ(SHORTHYPOT(-32768, 0), 32768);
}

class FixmathSqrtReference : public BothPaths {};
INSTANTIATE_BOTH_PATHS(FixmathSqrtReference);

TEST_P(FixmathSqrtReference, Sqrt64BelowTwoTo62) {
    std::vector<uint64_t> values = {0, 1, 2, 3, 4, (uint64_t{1} << 62) - 1};
    for (int b = 0; b < 62; ++b) {
        const uint64_t p = uint64_t{1} << b;
        values.insert(values.end(), {p - 1, p, p + 1});
    }
    // Perfect squares and their neighbours, where an off-by-one shows.
    for (uint64_t r : {uint64_t{1}, uint64_t{255}, uint64_t{256}, uint64_t{65535}, uint64_t{65536},
                       uint64_t{0xFFFFFF}, uint64_t{0x1000000}, uint64_t{0x7FFFFFFF},
                       uint64_t{0x40000000}, uint64_t{0x5A827999}, uint64_t{0xB504F333} >> 1}) {
        values.insert(values.end(), {r * r - 1, r * r, r * r + 1, (r + 1) * (r + 1) - 1});
    }
    SweepRandom random{0x5EED2001};
    for (int i = 0; i < 300000; ++i) {
        const uint64_t v = random.Next() >> (2 + random.Next() % 62);
        values.push_back(v);
        const uint64_t r = random.Next() >> 33;  // below 2^31
        values.push_back(r * r);
        values.push_back(r * r + 2 * r);  // (r + 1)^2 - 1
    }
    for (uint64_t v : values) {
        ASSERT_LT(v, uint64_t{1} << 62);
        ASSERT_EQ(SQRT64(ToQuad(v)), ref::ISqrt(v)) << v;
    }
}

TEST_P(FixmathSqrtReference, Roots) {
    std::vector<int32_t> args = BoundaryValues();
    SweepRandom random{0x5EED2002};
    for (int i = 0; i < 300000; ++i) args.push_back(random.Arg());
    for (int32_t x : args) {
        ASSERT_EQ(LONGSQRT(x), ref::LongSqrt(x)) << x;
        ASSERT_EQ(FIXSQRT(x), ref::FixSqrt(x)) << x;
        ASSERT_EQ(FRACSQRT(x), ref::FracSqrt(x)) << x;
    }
}

TEST_P(FixmathSqrtReference, Hypotenuses) {
    const std::vector<int32_t> boundary = BoundaryValues();
    for (int32_t a : boundary) {
        for (int32_t b : boundary) {
            ASSERT_EQ(LONGHYPOT(a, b), ref::LongHypot(a, b)) << a << " " << b;
            const int16_t sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
            ASSERT_EQ(SHORTHYPOT(sa, sb), ref::ShortHypot(sa, sb)) << sa << " " << sb;
        }
    }
    SweepRandom random{0x5EED2003};
    for (int i = 0; i < 300000; ++i) {
        const int32_t a = random.Arg(), b = random.Arg();
        ASSERT_EQ(LONGHYPOT(a, b), ref::LongHypot(a, b)) << a << " " << b;
        // Halved so that most sums stay below 2^62 and the root is exercised.
        ASSERT_EQ(LONGHYPOT(a / 2, b / 2), ref::LongHypot(a / 2, b / 2)) << a << " " << b;
        const int16_t sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
        ASSERT_EQ(SHORTHYPOT(sa, sb), ref::ShortHypot(sa, sb)) << sa << " " << sb;
    }
}

TEST(FixmathSqrtPaths, NarrowEqualsWide) {
    SweepRandom random{0x5EED2004};
    for (int i = 0; i < 300000; ++i) {
        const uint64_t v = random.Next() >> (2 + random.Next() % 62);
        ASSERT_EQ(Sqrt64Wide(ToQuad(v)), Sqrt64Narrow(ToQuad(v))) << v;
        const int32_t a = random.Arg(), b = random.Arg();
        SetCpuClass(1);
        const int32_t wide = LongHypotWide(a, b);
        SetCpuClass(-1);
        ASSERT_EQ(wide, LongHypotNarrow(a, b)) << a << " " << b;
    }
    SetCpuClass(1);
}

// Radicands of 2^62 and more are outside the core's range; it must still
// return without fault on both paths.
TEST(FixmathSqrtPaths, LargeRadicandsDoNotFault) {
    for (uint64_t v :
         {uint64_t{1} << 62, ~uint64_t{0}, uint64_t{3} << 62, (uint64_t{1} << 63) + 5}) {
        const uint32_t wide = Sqrt64Wide(ToQuad(v));
        const uint32_t narrow = Sqrt64Narrow(ToQuad(v));
        EXPECT_LE(static_cast<uint64_t>(wide) * wide, v);
        EXPECT_LE(static_cast<uint64_t>(narrow) * narrow, v);
    }
}

}  // namespace
