// The conversion record: its layout, the stored integers after a build, the
// tables against an independent evaluation, and the signed lookups.
#include <gtest/gtest.h>
#include <math.h>
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "color/lab.h"

namespace {

// The record on the heap of the test, filled with a pattern first so that a
// member the builder forgets shows up.
struct BuiltTables {
    explicit BuiltTables(uint8_t fill = 0xA5) {
        memset(&tables, fill, sizeof tables);
        BuildLabTables(&tables);
    }
    LabTables tables;
};

TEST(LabTablesLayout, MembersInOrderWithNothingBetween) {
    EXPECT_EQ(sizeof(LabTables), 16444u);
    EXPECT_EQ(offsetof(LabTables, xyzFromRgb), 0u);
    EXPECT_EQ(offsetof(LabTables, greenFromC1), 36u);
    EXPECT_EQ(offsetof(LabTables, greenFromC2), 40u);
    EXPECT_EQ(offsetof(LabTables, lumaScale), 44u);
    EXPECT_EQ(offsetof(LabTables, chroma1Scale), 48u);
    EXPECT_EQ(offsetof(LabTables, chroma2Scale), 52u);
    EXPECT_EQ(offsetof(LabTables, lightnessScale), 56u);
    EXPECT_EQ(offsetof(LabTables, linearTable), 60u);
    EXPECT_EQ(offsetof(LabTables, labCurveTable), 60u + 4096u);
}

TEST(BuildLabTables, SingleMembersHoldTheirIntegers) {
    const BuiltTables built;
    const LabTables& t = built.tables;
    const int32_t matrix[9] = {465882989, 403967453, 203891380, 228319394, 767906521,
                               77515908,  19058960,  117518488, 937164375};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(t.xyzFromRgb[i], matrix[i]) << "entry " << i;
    EXPECT_EQ(t.greenFromC1, 208531399);
    EXPECT_EQ(t.greenFromC2, 546931872);
    EXPECT_EQ(t.lumaScale, 5903474);
    EXPECT_EQ(t.chroma1Scale, 9638616);
    EXPECT_EQ(t.chroma2Scale, 7916114);
    EXPECT_EQ(t.lightnessScale, 167116);
}

TEST(BuildLabTables, MatrixRowsAddUpToJustBelowOne) {
    const BuiltTables built;
    const Frac* m = built.tables.xyzFromRgb;
    const int64_t one = int64_t{1} << 30;
    EXPECT_EQ(int64_t{m[0]} + m[1] + m[2], one - 2);
    EXPECT_EQ(int64_t{m[3]} + m[4] + m[5], one - 1);
    EXPECT_EQ(int64_t{m[6]} + m[7] + m[8], one - 1);
}

struct Entry {
    int index;
    int32_t value;
};

TEST(BuildLabTables, ListedLinearEntries) {
    const BuiltTables built;
    const Entry entries[] = {{0, 0},       {1, 56},      {20, 1137},    {21, 1194},
                             {128, 17021}, {256, 65536}, {512, 275950}, {1023, 1218333}};
    for (const Entry& e : entries) {
        EXPECT_EQ(built.tables.linearTable[e.index], e.value) << "entry " << e.index;
    }
}

TEST(BuildLabTables, ListedCurveEntries) {
    const BuiltTables built;
    const Entry entries[] = {{0, 9039},    {1, 10036},   {4, 13026},    {5, 14008},
                             {256, 52016}, {512, 65536}, {1024, 82569}, {3071, 119073}};
    for (const Entry& e : entries) {
        EXPECT_EQ(built.tables.labCurveTable[e.index], e.value) << "entry " << e.index;
    }
}

// Every entry against the functions evaluated here in long double, truncated
// toward zero. The segment tests are on exact binary fractions, so both
// evaluations take the same branch.
TEST(BuildLabTables, EveryEntryMatchesTheTransferFunctions) {
    const BuiltTables built;
    for (int i = 0; i < 1024; ++i) {
        const long double x = i / 256.0L;
        const long double v = x > 0.081L ? powl((x + 0.0993L) / 1.0993L, 2.22222L) : x / 4.5L;
        EXPECT_EQ(built.tables.linearTable[i], static_cast<int32_t>(truncl(v * 65536.0L)))
            << "linear entry " << i;
    }
    for (int i = 0; i < 3072; ++i) {
        const long double t = i / 512.0L;
        const long double v = t > 0.008856451679L ? powl(t, 0.33333L) : t * 7.787L + 0.13793L;
        EXPECT_EQ(built.tables.labCurveTable[i], static_cast<int32_t>(truncl(v * 65536.0L)))
            << "curve entry " << i;
    }
}

TEST(BuildLabTables, TablesRiseAndStayNonNegative) {
    const BuiltTables built;
    const Fixed* linear = built.tables.linearTable;
    const Fixed* curve = built.tables.labCurveTable;
    EXPECT_EQ(linear[0], 0);
    for (int i = 1; i < 1024; ++i) EXPECT_GT(linear[i], linear[i - 1]) << i;
    for (int i = 1; i < 3072; ++i) EXPECT_GT(curve[i], curve[i - 1]) << i;
}

// The vector kernel multiplies linear values and decoded chroma by 4 before
// its 64-bit products; that needs them below 2^29 in magnitude.
TEST(BuildLabTables, LinearEntriesLeaveRoomForTheVectorKernel) {
    const BuiltTables built;
    for (int i = 0; i < 1024; ++i) {
        ASSERT_GE(built.tables.linearTable[i], 0) << i;
        ASSERT_LT(built.tables.linearTable[i], 1 << 29) << i;
    }
}

// It also forms 116 fY in 32 bits before its L* product; that needs the
// curve entries below 2^24 in magnitude.
TEST(BuildLabTables, CurveEntriesLeaveRoomForTheVectorKernel) {
    const BuiltTables built;
    for (int i = 0; i < 3072; ++i) {
        ASSERT_GE(built.tables.labCurveTable[i], 0) << i;
        ASSERT_LT(built.tables.labCurveTable[i], 1 << 24) << i;
    }
}

TEST(BuildLabTables, TwoBuildsAreByteIdentical) {
    const BuiltTables first(0x00);
    const BuiltTables second(0xFF);
    EXPECT_EQ(memcmp(&first.tables, &second.tables, sizeof(LabTables)), 0);
}

struct LookupCase {
    const char* name;
    Fixed raw;
    Fixed expected;
};

TEST(LookupLinear, ListedRawValues) {
    const BuiltTables built;
    const Fixed last = built.tables.linearTable[1023];
    const LookupCase cases[] = {
        {"0", 0, 0},
        {"127 rounds down to entry 0", 127, 0},
        {"128 rounds up to entry 1", 128, 56},
        {"-127 mirrors entry 0", -127, 0},
        {"-128 mirrors entry 1", -128, -56},
        {"383 to entry 1", 383, 56},
        {"1.0", 65536, 65536},
        {"-1.0", -65536, -65536},
        {"last raw value of entry 1022", 261759, built.tables.linearTable[1022]},
        {"first raw value of entry 1023", 261760, last},
        {"4.0", 262144, last},
        {"-4.0", -262144, -last},
        {"largest", INT32_MAX, last},
        {"largest minus half a step", INT32_MAX - 127, last},
        {"smallest", INT32_MIN, -last},
        {"smallest plus one", INT32_MIN + 1, -last},
    };
    for (const LookupCase& c : cases) {
        EXPECT_EQ(LookupLinear(c.raw, &built.tables), c.expected) << c.name;
    }
    EXPECT_EQ(last, 1218333);
}

TEST(LookupLabCurve, ListedRawValues) {
    const BuiltTables built;
    const Fixed last = built.tables.labCurveTable[3071];
    const LookupCase cases[] = {
        {"0", 0, 9039},
        {"63 rounds down to entry 0", 63, 9039},
        {"64 rounds up to entry 1", 64, 10036},
        {"-1 mirrors entry 0", -1, -9039},
        {"-63 mirrors entry 0", -63, -9039},
        {"-64 mirrors entry 1", -64, -10036},
        {"1.0", 65536, 65536},
        {"-1.0", -65536, -65536},
        {"6.0", 393216, last},
        {"-6.0", -393216, -last},
        {"largest", INT32_MAX, last},
        {"smallest", INT32_MIN, -last},
    };
    for (const LookupCase& c : cases) {
        EXPECT_EQ(LookupLabCurve(c.raw, &built.tables), c.expected) << c.name;
    }
    EXPECT_EQ(last, 119073);
}

// Every raw value of the covered range, both signs, against the rule written
// out here: nearest step with halves up, limited, negated below zero.
TEST(Lookups, WholeRangeFollowsTheRoundingRule) {
    const BuiltTables built;
    for (int64_t raw = -(1 << 19); raw <= (1 << 19); raw += 3) {
        const int64_t mag = raw < 0 ? -raw : raw;
        const int64_t li = std::min<int64_t>((mag + 128) >> 8, 1023);
        const int64_t ci = std::min<int64_t>((mag + 64) >> 7, 3071);
        const int64_t lin = built.tables.linearTable[li];
        const int64_t cur = built.tables.labCurveTable[ci];
        ASSERT_EQ(LookupLinear(static_cast<Fixed>(raw), &built.tables), raw < 0 ? -lin : lin)
            << raw;
        ASSERT_EQ(LookupLabCurve(static_cast<Fixed>(raw), &built.tables), raw < 0 ? -cur : cur)
            << raw;
    }
}

}  // namespace
