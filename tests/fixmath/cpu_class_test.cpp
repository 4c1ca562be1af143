// The processor class is determined on first use through GetWinFlags: an
// 80286 report selects the narrow path, every other report the wide path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "fixmath/fixmath_internal.h"
#include "zuzezavu/fixmath.h"

namespace {

TEST(FixmathCpuClass, ZeroAtLoad) {
    // This test runs in its own process before any routine is called.
    EXPECT_EQ(CpuClass, 0);
}

TEST(FixmathCpuClass, PlatformReportOf286SelectsNarrowPath) {
    setenv("WIN16_CPU", "286", 1);
    SetCpuClass(0);
    EXPECT_EQ(FIX2FRAC(0x00010000), 0x40000000);
    EXPECT_EQ(CpuClass, -1);
    unsetenv("WIN16_CPU");
    // Determined once: a later change of the platform's report is not seen.
    EXPECT_EQ(X2FIX(FIX2X(0x00018000)), 0x00018000);
    EXPECT_EQ(CpuClass, -1);
}

TEST(FixmathCpuClass, OtherPlatformReportSelectsWidePath) {
    unsetenv("WIN16_CPU");
    SetCpuClass(0);
    EXPECT_EQ(FRAC2FIX(0x40000000), 0x00010000);
    EXPECT_EQ(CpuClass, 1);
    setenv("WIN16_CPU", "286", 1);
    EXPECT_EQ(FRAC2FIX(0x40000000), 0x00010000);
    EXPECT_EQ(CpuClass, 1);
    unsetenv("WIN16_CPU");
}

}  // namespace
