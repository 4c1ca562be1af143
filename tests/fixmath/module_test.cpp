// The library as other modules see it: the 27 routines reached through the
// module's export table by ordinal, each giving its own result, and the
// processor class the module determines on its first call.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <cstdint>

#include "win16/win16.h"
#include "zuzezavu/fixmath.h"

namespace {

class FixmathModule : public ::testing::Test {
protected:
    void SetUp() override {
        instance = LoadLibrary(ZUZ_MODULE_PATH);
        ASSERT_GE(instance, 32) << "LoadLibrary failed with " << instance;
    }
    void TearDown() override {
        if (instance >= 32)
            FreeLibrary(instance);
    }
    template <typename F>
    F* At(int ordinal) {
        return reinterpret_cast<F*>(GetProcAddress(instance, MAKEINTRESOURCE(ordinal)));
    }
    HINSTANCE instance = 0;
};

double AsDouble(const Extended& e) {
    double d;
    memcpy(&d, e.bytes, 8);
    return d;
}

Extended FromDouble(double d) {
    Extended e;
    memcpy(e.bytes, &d, 8);
    return e;
}

TEST_F(FixmathModule, EachOrdinalIsItsRoutine) {
    EXPECT_EQ(At<Frac(Frac)>(7)(0x20000000), 0x2D413CCC);                        // FRACSQRT
    EXPECT_EQ(AsDouble(At<Extended(Fixed)>(8)(0x00018000)), 1.5);                // FIX2X
    EXPECT_EQ(At<Fixed(Frac)>(9)(0x40000000), 0x00010000);                       // FRAC2FIX
    EXPECT_EQ(At<Fixed(int32_t, int32_t)>(10)(3, 4), 0x0000ED64);                // FIXATAN2
    EXPECT_EQ(At<int32_t(int16_t, int16_t)>(11)(300, -300), -90000);             // SHORTMUL
    EXPECT_EQ(At<Fixed(Fixed, Fixed)>(12)(0x00018000, 0x00020000), 0x00030000);  // FIXMUL
    EXPECT_EQ(At<int32_t(int32_t, int32_t)>(13)(-5, -12), 13);                   // LONGHYPOT
    EXPECT_EQ(At<Frac(Frac, Frac)>(14)(0x20000000, 0x20000000), 0x10000000);     // FRACMUL
    EXPECT_EQ(At<int32_t(int16_t, int16_t)>(15)(32767, 32767), 46339);           // SHORTHYPOT
    EXPECT_EQ(At<int32_t(int32_t)>(16)(0x7FFFFFFF), 46340);                      // LONGSQRT
    EXPECT_EQ(At<Fixed(int16_t, int16_t)>(17)(5, 3), 0x0001AAAA);                // FIXRATIO
    EXPECT_EQ(At<Fixed(Fixed)>(18)(0x00020000), 0x00016A09);                     // FIXSQRT
    EXPECT_EQ(At<Fixed(int32_t)>(19)(70000), 0x11700000);                        // LONG2FIX
    EXPECT_EQ(At<Frac(Fixed)>(20)(0x7FFFFFFF), 0x7FFFC000);                      // FIX2FRAC
    EXPECT_EQ(At<Frac(Fixed)>(21)(0x00010000), 0x35DAA2B1);                      // FRACSIN
    EXPECT_EQ(At<Frac(Fixed)>(22)(0x00032440), static_cast<Frac>(0xC0000000));   // FRACCOS
    EXPECT_EQ(At<Frac(Extended)>(23)(FromDouble(0.5)), 0x20000000);              // X2FRAC
    EXPECT_EQ(At<int32_t(Fixed)>(24)(static_cast<Fixed>(0xFFFF8000)), -1);       // FIX2LONG
    EXPECT_EQ(At<int16_t(Fixed)>(25)(static_cast<Fixed>(0xFFFD8000)), -3);       // FIXROUND
    EXPECT_EQ(At<Fixed(Fixed, Fixed)>(26)(0x00010000, 0x00030000), 0x00005555);  // FIXDIV
    EXPECT_EQ(At<Frac(Frac, Frac)>(27)(1, 3), 0x15555555);                       // FRACDIV
    const Comp c = At<Comp(Extended)>(28)(FromDouble(1099511627779.0));          // NUM2COMP
    const uint8_t expected[8] = {0x00, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00};
    EXPECT_EQ(memcmp(c.bytes, expected, 8), 0);
    Comp product;
    At<void(int32_t, int32_t, Comp*)>(29)(-1, 1, &product);  // LONGMUL
    for (uint8_t b : product.bytes) EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(AsDouble(At<Extended(Frac)>(30)(static_cast<Frac>(0x80000000))), -2.0);  // FRAC2X
    EXPECT_EQ(At<int32_t(Extended)>(31)(FromDouble(-2147483649.0)), INT32_MIN);        // X2LONG
    EXPECT_EQ(AsDouble(At<Extended(int32_t)>(32)(INT32_MIN)), -2147483648.0);          // LONG2X
    EXPECT_EQ(At<Fixed(Extended)>(33)(FromDouble(-1.5 / 65536)), -1);                  // X2FIX
}

// FIXMUL of a negative product whose truncated magnitude is 2^45 tells the
// paths apart: 0x80000000 on the wide path, 0 on the narrow one. Each test
// runs in a process of its own, so the module's first call decides.
TEST_F(FixmathModule, PlatformWithout286FlagGetsWidePath) {
    unsetenv("WIN16_CPU");
    auto fixmul = At<Fixed(Fixed, Fixed)>(12);
    EXPECT_EQ(fixmul(INT32_MIN, 0x40000000), INT32_MIN);
    setenv("WIN16_CPU", "286", 1);  // asked once: no change now
    EXPECT_EQ(fixmul(INT32_MIN, 0x40000000), INT32_MIN);
    unsetenv("WIN16_CPU");
}

TEST_F(FixmathModule, PlatformReporting286GetsNarrowPath) {
    setenv("WIN16_CPU", "286", 1);
    auto fixmul = At<Fixed(Fixed, Fixed)>(12);
    EXPECT_EQ(fixmul(INT32_MIN, 0x40000000), 0);
    unsetenv("WIN16_CPU");
    EXPECT_EQ(fixmul(INT32_MIN, 0x40000000), 0);
}

}  // namespace
