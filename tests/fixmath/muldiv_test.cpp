// Multiply, divide, ratio and round on both paths: the edge-case tables, then
// each routine against exact 64-bit integer references over pairs of boundary values
// and seeded random pairs.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/fixmath/fixmath_reference.h"
#include "tests/fixmath/fixmath_test_util.h"

namespace {

bool Narrow() {
    return CpuClass < 0;
}

struct BinaryCase {
    uint32_t a, b, out;
};

class FixmathMulDivTable : public BothPaths {};
INSTANTIATE_BOTH_PATHS(FixmathMulDivTable);

TEST_P(FixmathMulDivTable, ShortMul) {
    EXPECT_EQ(SHORTMUL(-32768, -32768), 1073741824);
    EXPECT_EQ(SHORTMUL(300, -300), -90000);
    EXPECT_EQ(SHORTMUL(32767, -32768), -1073709056);
    EXPECT_EQ(SHORTMUL(0, -1), 0);
}

TEST_P(FixmathMulDivTable, FixMul) {
    const BinaryCase cases[] = {
        {0x00010000, 0xFFFF0000, 0xFFFF0000}, {0x00000001, 0xFFFFFFFF, 0x00000000},
        {0x00018000, 0xFFFFFFFF, 0xFFFFFFFF}, {0x00018000, 0x7FFFFFFF, 0x3FFFFFFE},
        {0x00020000, 0x00030000, 0x00060000}, {0xFFFE0000, 0xFFFD0000, 0x00060000},
        {0x00008000, 0x00008000, 0x00004000}, {0x80000000, 0x00010000, 0x80000000},
    };
    for (const BinaryCase& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(FIXMUL(L(c.a), L(c.b))), c.out)
            << std::hex << c.a << " " << c.b;
    }
    // The one place the paths part: a negative product of magnitude 2^45.
    EXPECT_EQ(static_cast<uint32_t>(FIXMUL(L(0x80000000), 0x40000000)),
              Narrow() ? 0u : 0x80000000u);
}

TEST_P(FixmathMulDivTable, FracMul) {
    const BinaryCase cases[] = {
        {0x40000000, 0x40000000, 0x40000000}, {0x80000000, 0x40000000, 0x80000000},
        {0x80000000, 0x80000000, 0x00000000}, {0x20000000, 0xC0000000, 0xE0000000},
        {0x00000001, 0xFFFFFFFF, 0x00000000}, {0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFC},
    };
    for (const BinaryCase& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(FRACMUL(L(c.a), L(c.b))), c.out)
            << std::hex << c.a << " " << c.b;
    }
}

TEST_P(FixmathMulDivTable, LongMul) {
    struct Case {
        int32_t a, b;
        uint8_t bytes[8];
    };
    const Case cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, {0xFF, 0xFF, 0xFF, 0x3F, 0x01, 0x00, 0x00, 0x00}},
        {INT32_MIN, INT32_MIN, {0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00}},
        {-1, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x10000, 0x10003, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00}},
        {INT32_MIN, 0x7FFFFFFF, {0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        Comp result;
        memset(result.bytes, 0xA5, 8);
        LONGMUL(c.a, c.b, &result);
        EXPECT_EQ(memcmp(result.bytes, c.bytes, 8), 0)
            << c.a << " " << c.b << ": " << CompBytes(result);
    }
}

TEST_P(FixmathMulDivTable, FixDiv) {
    const BinaryCase cases[] = {
        {0x00010000, 0x00000000, 0x7FFFFFFF}, {0x00000000, 0x00000000, 0x7FFFFFFF},
        {0xFFFF0000, 0x00000000, 0x80000000}, {0x00010000, 0x00030000, 0x00005555},
        {0xFFFF0000, 0x00030000, 0xFFFFAAAB}, {0x7FFF0000, 0x00008000, 0x7FFFFFFF},
        {0x80000000, 0x00010000, 0x80000000}, {0x00000001, 0x00018000, 0x00000000},
        {0x80000000, 0xFFFF0000, 0x7FFFFFFF}, {0x80000000, 0x80000000, 0x00010000},
        {0x00000000, 0x80000000, 0x00000000}, {0x12345678, 0x00000001, 0x7FFFFFFF},
    };
    for (const BinaryCase& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(FIXDIV(L(c.a), L(c.b))), c.out)
            << std::hex << c.a << " " << c.b;
    }
}

TEST_P(FixmathMulDivTable, FracDiv) {
    const BinaryCase cases[] = {
        {1, 3, 0x15555555},
        {3, 1, 0x7FFFFFFF},
        {0xFFFFFFFE, 1, 0x80000000},
        {0x5B2F0537, 0x56A5F8D0, 0x43599232},
        {0, 0, 0x7FFFFFFF},
        {0x80000000, 0, 0x80000000},
        {0x40000000, 0x40000000, 0x40000000},
        {0x80000000, 0x80000000, 0x40000000},
        {0x40000000, 0x80000000, 0xE0000000},
    };
    for (const BinaryCase& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(FRACDIV(L(c.a), L(c.b))), c.out)
            << std::hex << c.a << " " << c.b;
    }
}

TEST_P(FixmathMulDivTable, FixRatio) {
    struct Case {
        int16_t n, d;
        uint32_t out;
    };
    const Case cases[] = {
        {1, 3, 0x00005555},           {5, 3, 0x0001AAAA},      {-1, 3, 0xFFFFAAAB},
        {1, 0, 0x7FFFFFFF},           {0, 0, 0x7FFFFFFF},      {-1, 0, 0x80000000},
        {-32768, 1, 0x80000000},      {32767, 1, 0x7FFF0000},  {-32768, 32767, 0xFFFEFFFE},
        {-32768, -1, 0x7FFFFFFF},  // the library's choice for +32768.0
        {-32768, -32768, 0x00010000}, {1, -32768, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(FIXRATIO(c.n, c.d)), c.out) << c.n << " / " << c.d;
    }
}

TEST_P(FixmathMulDivTable, FixRound) {
    struct Case {
        uint32_t x;
        int16_t out;
    };
    const Case cases[] = {
        {0x00004000, 0},      {0x00008000, 1},      {0x00016666, 1},      {0x00018000, 2},
        {0xFFFFC000, 0},      {0xFFFF8000, -1},     {0xFFFF0000, -1},     {0xFFFD8000, -3},
        {0xFFFE999A, -1},     {0xFFFE8000, -2},     {0xFFFE6666, -2},     {0xFFFE0000, -2},
        {0x7FFF6666, 32767},  {0x7FFF8000, 32767},  {0x7FFFFFFF, 32767},  {0x80000000, -32768},
        {0x80008000, -32768}, {0x80008001, -32767}, {0x80007FFF, -32768}, {0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FIXROUND(L(c.x)), c.out) << std::hex << c.x;
    }
}

// ---- Against the references -------------------------------------------------------

// Boundary pairs plus seeded random pairs.
template <typename Check>
void ForPairs(uint64_t seed, int randomCount, Check check) {
    const std::vector<int32_t> boundary = BoundaryValues();
    for (int32_t a : boundary) {
        for (int32_t b : boundary) check(a, b);
    }
    SweepRandom random{seed};
    for (int i = 0; i < randomCount; ++i) {
        const int32_t a = random.Arg();
        check(a, random.Arg());
    }
}

class FixmathMulDivReference : public BothPaths {};
INSTANTIATE_BOTH_PATHS(FixmathMulDivReference);

TEST_P(FixmathMulDivReference, Multiplications) {
    const bool narrow = Narrow();
    ForPairs(0x5EED1001, 300000, [&](int32_t a, int32_t b) {
        ASSERT_EQ(FIXMUL(a, b), ref::FixedMul(a, b, 16, narrow)) << a << " " << b;
        ASSERT_EQ(FRACMUL(a, b), ref::FixedMul(a, b, 30, narrow)) << a << " " << b;
        Comp c;
        LONGMUL(a, b, &c);
        ASSERT_EQ(CompValue(c), int64_t{a} * b) << a << " " << b;
        const int16_t sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
        ASSERT_EQ(SHORTMUL(sa, sb), int32_t{sa} * sb);
    });
}

TEST_P(FixmathMulDivReference, Divisions) {
    ForPairs(0x5EED1002, 300000, [&](int32_t x, int32_t y) {
        ASSERT_EQ(FIXDIV(x, y), ref::FixedDiv(x, y, 16)) << x << " " << y;
        ASSERT_EQ(FRACDIV(x, y), ref::FixedDiv(x, y, 30)) << x << " " << y;
    });
}

// Divisions whose quotient is in range, the interesting part of the
// narrow path's long division: divisors of 65536 and more near the dividend.
TEST_P(FixmathMulDivReference, InRangeDivisions) {
    SweepRandom random{0x5EED1003};
    for (int i = 0; i < 300000; ++i) {
        const int32_t y = random.Arg();
        const int shift = static_cast<int>(random.Next() % 40);
        int64_t x = (int64_t{y} >> (shift < 20 ? 0 : shift - 20)) +
                    static_cast<int32_t>(random.Next() % 2001) - 1000;
        if (shift % 3 == 0)
            x = -x;
        const int32_t xs = static_cast<int32_t>(x);
        ASSERT_EQ(FIXDIV(xs, y), ref::FixedDiv(xs, y, 16)) << xs << " " << y;
        ASSERT_EQ(FRACDIV(xs, y), ref::FixedDiv(xs, y, 30)) << xs << " " << y;
    }
}

TEST_P(FixmathMulDivReference, RatioAndRoundEveryShortOrSample) {
    // FIXRATIO over a dense grid of the 2^32 pairs, FIXROUND over all words
    // around each integer plus random values.
    for (int n = -32768; n <= 32767; n += 97) {
        for (int d = -32768; d <= 32767; d += 89) {
            ASSERT_EQ(FIXRATIO(static_cast<int16_t>(n), static_cast<int16_t>(d)),
                      ref::FixRatio(static_cast<int16_t>(n), static_cast<int16_t>(d)))
                << n << " / " << d;
        }
    }
    for (int16_t n : {int16_t{-32768}, int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{32767}}) {
        for (int d = -32768; d <= 32767; ++d) {
            ASSERT_EQ(FIXRATIO(n, static_cast<int16_t>(d)),
                      ref::FixRatio(n, static_cast<int16_t>(d)));
            ASSERT_EQ(FIXRATIO(static_cast<int16_t>(d), n),
                      ref::FixRatio(static_cast<int16_t>(d), n));
        }
    }
    for (int32_t x : BoundaryValues()) ASSERT_EQ(FIXROUND(x), ref::FixRound(x)) << x;
    SweepRandom random{0x5EED1004};
    for (int i = 0; i < 300000; ++i) {
        const int32_t x = random.Arg();
        ASSERT_EQ(FIXROUND(x), ref::FixRound(x)) << x;
    }
}

TEST(FixmathMulDivPaths, NarrowEqualsWideButForTheNamedPlace) {
    ForPairs(0x5EED1005, 300000, [&](int32_t a, int32_t b) {
        ASSERT_EQ(FixedMulWide(a, b, 30), FixedMulNarrow(a, b, 30)) << a << " " << b;
        const int32_t wide = FixedMulWide(a, b, 16);
        const int32_t narrow = FixedMulNarrow(a, b, 16);
        if (wide != narrow) {
            // Only a negative product whose truncated magnitude is a non-zero
            // multiple of 2^32.
            ASSERT_EQ(wide, INT32_MIN) << a << " " << b;
            ASSERT_EQ(narrow, 0) << a << " " << b;
            const int64_t p = int64_t{a} * b;
            ASSERT_LT(p, 0);
            ASSERT_EQ((static_cast<uint64_t>(-p) >> 16) & 0xFFFFFFFFu, 0u);
        }
        ASSERT_EQ(FixedDivWide(a, b, 16), FixedDivNarrow(a, b, 16)) << a << " " << b;
        ASSERT_EQ(FixedDivWide(a, b, 30), FixedDivNarrow(a, b, 30)) << a << " " << b;
        Comp w, n;
        LongMulWide(a, b, &w);
        LongMulNarrow(a, b, &n);
        ASSERT_EQ(memcmp(w.bytes, n.bytes, 8), 0) << a << " " << b;
        const int16_t sa = static_cast<int16_t>(a), sb = static_cast<int16_t>(b);
        ASSERT_EQ(FixRatioWide(sa, sb), FixRatioNarrow(sa, sb)) << sa << " " << sb;
    });
}

}  // namespace
