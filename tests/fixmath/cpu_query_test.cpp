// How often and with what result the library asks for the processor flags.
// This executable supplies its own GetWinFlags, which takes precedence over
// the platform's, so that each report and each query can be counted.
#include <gtest/gtest.h>

#include "fixmath/fixmath_internal.h"
#include "win16/win16.h"
#include "zuzezavu/fixmath.h"

namespace {
DWORD reportedFlags = WF_PMODE | WF_CPU386 | WF_ENHANCED;
int queries = 0;
}  // namespace

extern "C" DWORD GetWinFlags(void) {
    ++queries;
    return reportedFlags;
}

namespace {

struct Report {
    DWORD flags;
    int16_t expected;
};

class FixmathCpuQuery : public ::testing::TestWithParam<Report> {};

TEST_P(FixmathCpuQuery, OneQueryDecidesThePath) {
    reportedFlags = GetParam().flags;
    queries = 0;
    SetCpuClass(0);
    // Any routine with two paths triggers the determination.
    EXPECT_EQ(X2FRAC(FRAC2X(0x12345678)), 0x12345678);
    EXPECT_EQ(CpuClass, GetParam().expected);
    EXPECT_EQ(queries, 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(FIX2FRAC(FRAC2FIX(0x40000000)), 0x40000000);
        EXPECT_EQ(X2LONG(LONG2X(-5)), -5);
        EXPECT_EQ(X2FIX(FIX2X(7)), 7);
    }
    EXPECT_EQ(queries, 1);
    EXPECT_EQ(CpuClass, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Reports, FixmathCpuQuery,
                         ::testing::Values(Report{WF_PMODE | WF_CPU286 | WF_STANDARD, -1},
                                           Report{WF_CPU286, -1}, Report{WF_CPU286 | WF_CPU386, -1},
                                           Report{WF_PMODE | WF_CPU386 | WF_ENHANCED, 1},
                                           Report{WF_PMODE | WF_CPU486 | WF_ENHANCED | WF_80x87, 1},
                                           Report{0, 1}, Report{0xFFFFFFFDu, 1}));

TEST(FixmathCpuQuery, ForcedClassMakesNoQuery) {
    queries = 0;
    SetCpuClass(-1);
    EXPECT_EQ(FIX2FRAC(0x00010000), 0x40000000);
    SetCpuClass(1);
    EXPECT_EQ(FIX2FRAC(0x00010000), 0x40000000);
    EXPECT_EQ(queries, 0);
}

TEST(FixmathCpuQuery, RoutinesWithOnePathMakeNoQuery) {
    queries = 0;
    SetCpuClass(0);
    EXPECT_EQ(FIX2LONG(0x00018000), 1);
    EXPECT_EQ(LONG2FIX(3), 0x00030000);
    EXPECT_EQ(queries, 0);
    EXPECT_EQ(CpuClass, 0);
}

}  // namespace
