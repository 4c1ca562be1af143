// Sine, cosine and arctangent in the library's angle scale on both paths:
// the edge-case tables, accuracy against long double over a dense sample of
// the whole argument range, periodicity and symmetry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/fixmath/fixmath_reference.h"
#include "tests/fixmath/fixmath_test_util.h"

namespace {

constexpr int32_t kFullTurn = 411776;

class FixmathTrigTable : public BothPaths {};
INSTANTIATE_BOTH_PATHS(FixmathTrigTable);

TEST_P(FixmathTrigTable, SineAndCosine) {
    EXPECT_EQ(FRACSIN(0), 0);
    EXPECT_EQ(FRACCOS(0), 0x40000000);
    EXPECT_EQ(FRACSIN(0x0000C910), 0x2D413CCD);
    EXPECT_EQ(FRACCOS(0x0000C910), 0x2D413CCE);
    EXPECT_EQ(FRACSIN(0x00019220), 0x40000000);
    EXPECT_EQ(FRACCOS(0x00019220), 0);
    EXPECT_EQ(FRACSIN(0x00032440), 0);
    EXPECT_EQ(FRACCOS(0x00032440), L(0xC0000000));
    EXPECT_EQ(FRACSIN(0x00010000), 0x35DAA2B1);
    EXPECT_EQ(FRACSIN(L(0xFFFF0000)), -0x35DAA2B1);
    EXPECT_EQ(FRACSIN(-0x00019220), L(0xC0000000));
    EXPECT_EQ(FRACCOS(kFullTurn), 0x40000000);
}

TEST_P(FixmathTrigTable, Arctangent) {
    struct Case {
        int32_t x, y;
        uint32_t angle;
    };
    const Case cases[] = {
        {1, 0, 0},
        {0, 1, 0x00019220},
        {-1, 0, 0x00032440},
        {0, -1, 0xFFFE6DE0},
        {1, 1, 0x0000C910},
        {-5, 5, 0x00025B30},
        {-1, -1, 0xFFFDA4D0},
        {3, 4, 0x0000ED64},
        {INT32_MIN, 0x40000000, 0x0002AD8F},
        {0x7FFFFFFF, INT32_MIN, 0xFFFF36F0},
        {0, 0, 0x0000B3A6},
        {INT32_MIN, INT32_MIN, 0xFFFDA4D0},
        {0x7FFFFFFF, 0x7FFFFFFF, 0x0000C910},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<uint32_t>(FIXATAN2(c.x, c.y)), c.angle) << c.x << ", " << c.y;
    }
}

class FixmathTrigAccuracy : public BothPaths {};
INSTANTIATE_BOTH_PATHS(FixmathTrigAccuracy);

// Every 2053rd angle of the whole Fixed range, every angle of the first turn
// around each octant boundary, and seeded random angles.
std::vector<int32_t> AngleSample() {
    std::vector<int32_t> angles;
    for (int64_t x = INT32_MIN; x <= INT32_MAX; x += 2053)
        angles.push_back(static_cast<int32_t>(x));
    angles.push_back(INT32_MAX);
    for (int octant = -8; octant <= 8; ++octant) {
        for (int d = -64; d <= 64; ++d) angles.push_back(octant * 51472 + d);
    }
    SweepRandom random{0x5EED3001};
    for (int i = 0; i < 100000; ++i) angles.push_back(random.Arg());
    return angles;
}

TEST_P(FixmathTrigAccuracy, SineAndCosineWithinThreeUnits) {
    long double worstSine = 0, worstCosine = 0;
    for (int32_t x : AngleSample()) {
        const long double sineError = FRACSIN(x) - ref::Sine(x);
        const long double cosineError = FRACCOS(x) - ref::Cosine(x);
        worstSine = std::max(worstSine, std::fabs(sineError));
        worstCosine = std::max(worstCosine, std::fabs(cosineError));
        ASSERT_LE(std::fabs(sineError), 3.0L) << "FRACSIN(" << x << ")";
        ASSERT_LE(std::fabs(cosineError), 3.0L) << "FRACCOS(" << x << ")";
    }
    RecordProperty("worst_sine_error", std::to_string(static_cast<double>(worstSine)));
    RecordProperty("worst_cosine_error", std::to_string(static_cast<double>(worstCosine)));
}

TEST_P(FixmathTrigAccuracy, ArctangentWithinTwoUnits) {
    std::vector<std::pair<int32_t, int32_t>> points;
    const std::vector<int32_t> boundary = BoundaryValues();
    for (int32_t x : boundary) {
        for (int32_t y : boundary) {
            if (x != 0 || y != 0)
                points.emplace_back(x, y);
        }
    }
    // Around the circle in small steps, at several radii.
    for (int radius : {1000, 65536, 1 << 20, 0x7FFFFFF0}) {
        for (int i = 0; i < 20000; ++i) {
            const long double a = i * 2 * ref::kPi / 20000;
            points.emplace_back(static_cast<int32_t>(radius * std::cos(a)),
                                static_cast<int32_t>(radius * std::sin(a)));
        }
    }
    SweepRandom random{0x5EED3002};
    for (int i = 0; i < 200000; ++i) {
        const int32_t x = random.Arg(), y = random.Arg();
        if (x != 0 || y != 0)
            points.emplace_back(x, y);
    }
    for (const auto& [x, y] : points) {
        if (x == 0 && y == 0)
            continue;
        const long double error = FIXATAN2(x, y) - ref::Angle(x, y);
        ASSERT_LE(std::fabs(error), 2.0L)
            << "FIXATAN2(" << x << ", " << y << ") = " << FIXATAN2(x, y);
    }
}

TEST_P(FixmathTrigAccuracy, PeriodAndSymmetry) {
    for (int32_t x : AngleSample()) {
        if (x >= 0 && x <= INT32_MAX - kFullTurn) {
            ASSERT_EQ(FRACSIN(x + kFullTurn), FRACSIN(x)) << x;
            ASSERT_EQ(FRACCOS(x + kFullTurn), FRACCOS(x)) << x;
        }
        if (x != INT32_MIN) {
            ASSERT_EQ(FRACCOS(-x), FRACCOS(x)) << x;
            ASSERT_EQ(FRACSIN(-x), -FRACSIN(x)) << x;
        }
    }
    SweepRandom random{0x5EED3003};
    for (int i = 0; i < 200000; ++i) {
        const int32_t x = random.Arg(), y = random.Arg();
        if (y != 0 && y != INT32_MIN) {
            ASSERT_EQ(FIXATAN2(x, -y), -FIXATAN2(x, y)) << x << " " << y;
        }
    }
}

TEST(FixmathTrigPaths, NarrowEqualsWide) {
    SweepRandom random{0x5EED3004};
    for (int i = 0; i < 200000; ++i) {
        const int32_t x = random.Arg(), y = random.Arg();
        SetCpuClass(1);
        const Frac sine = FRACSIN(x), cosine = FRACCOS(x);
        const Fixed angle = FIXATAN2(x, y);
        SetCpuClass(-1);
        ASSERT_EQ(FRACSIN(x), sine) << x;
        ASSERT_EQ(FRACCOS(x), cosine) << x;
        ASSERT_EQ(FIXATAN2(x, y), angle) << x << " " << y;
    }
    SetCpuClass(1);
}

}  // namespace
