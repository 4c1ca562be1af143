// The long differential sweep: for every routine, seeded random arguments
// run on the wide path, on the narrow path and through an exact reference
// (64-bit integers, the hardware's double conversions, long double for the
// angles). Ten million arguments per routine by default.
//
// Environment:
//   FIXMATH_SWEEP_COUNT  arguments per routine (default 10000000); sanitizer
//                        builds may run with fewer, e.g. 1000000
//   FIXMATH_SWEEP_SEED   base seed (decimal or 0x hex); every failure prints
//                        the seed and the argument index that reproduce it
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "tests/fixmath/fixmath_reference.h"
#include "tests/fixmath/fixmath_test_util.h"

namespace {

uint64_t SweepCount() {
    const char* text = getenv("FIXMATH_SWEEP_COUNT");
    return text != nullptr && *text != '\0' ? strtoull(text, nullptr, 0) : 10000000ull;
}

uint64_t BaseSeed() {
    const char* text = getenv("FIXMATH_SWEEP_SEED");
    return text != nullptr && *text != '\0' ? strtoull(text, nullptr, 0) : 0x2026122212250001ull;
}

// The explanation of a failure, built only when something is written to it.
class Why {
public:
    template <typename T>
    Why& operator<<(const T& value) {
        Stream() << value;
        return *this;
    }
    Why& operator<<(std::ios_base& (*manipulator)(std::ios_base&)) {
        Stream() << manipulator;
        return *this;
    }
    std::string str() const { return stream_ ? stream_->str() : std::string(); }

private:
    std::ostringstream& Stream() {
        if (!stream_)
            stream_.emplace();
        return *stream_;
    }
    std::optional<std::ostringstream> stream_;
};

// Runs check(random, why) count times; check returns false and explains in
// why when an argument fails. Stops after ten failures.
template <typename Check>
void Sweep(const char* routine, uint64_t salt, Check check) {
    const uint64_t seed = BaseSeed() ^ salt;
    const uint64_t count = SweepCount();
    SweepRandom random{seed};
    int failures = 0;
    for (uint64_t i = 0; i < count; ++i) {
        Why why;
        if (!check(random, why)) {
            ADD_FAILURE() << routine << ": FIXMATH_SWEEP_SEED=0x" << std::hex << BaseSeed()
                          << std::dec << " argument " << i << ": " << why.str();
            if (++failures == 10)
                break;
        }
    }
    SetCpuClass(1);
    ::testing::Test::RecordProperty("arguments", std::to_string(count));
}

// Calls f on the wide and then the narrow path.
template <typename F>
auto OnWide(F f) {
    SetCpuClass(1);
    return f();
}
template <typename F>
auto OnNarrow(F f) {
    SetCpuClass(-1);
    return f();
}

// A double with an exponent near the interesting range (three in four) or
// an entirely random bit pattern (NaNs, infinities, subnormals included).
double RandomDouble(SweepRandom& random) {
    uint64_t bits = random.Next();
    if ((bits & 3) != 0) {
        const uint64_t exponent = 1023 - 34 + (bits >> 58) % 100;
        bits = (bits & 0x800FFFFFFFFFFFFFull) | (exponent << 52);
    }
    double d;
    memcpy(&d, &bits, 8);
    return d;
}

int32_t ReferenceFromDouble(double d, int scale) {
    const bool negative = std::signbit(d);
    if (std::isnan(d))
        return negative ? INT32_MIN : INT32_MAX;
    const double scaled = d * std::ldexp(1.0, scale);
    if (std::fabs(scaled) >= 2147483648.0)
        return negative ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(scaled);
}

int64_t ReferenceToComp(double d) {
    const bool negative = std::signbit(d);
    if (std::isnan(d) || std::fabs(d) >= std::ldexp(1.0, 63))
        return negative ? INT64_MIN : INT64_MAX;
    return static_cast<int64_t>(d);
}

// One argument, 32-bit result, exact reference.
#define SWEEP_UNARY(Routine, Salt, Reference)                                                     \
    TEST(FixmathSweep, Routine) {                                                                 \
        Sweep(#Routine, Salt, [](SweepRandom& r, Why& why) {                                      \
            const int32_t x = r.Arg();                                                            \
            const auto wide = OnWide([&] { return Routine(x); });                                 \
            const auto narrow = OnNarrow([&] { return Routine(x); });                             \
            const auto expected = (Reference);                                                    \
            if (wide == expected && narrow == expected)                                           \
                return true;                                                                      \
            why << #Routine "(" << x << ") wide " << wide << " narrow " << narrow << " expected " \
                << expected;                                                                      \
            return false;                                                                         \
        });                                                                                       \
    }

SWEEP_UNARY(FIX2FRAC, 1,
            static_cast<int32_t>(((static_cast<uint32_t>(x) << 14) & 0x7FFFFFFFu) |
                                 (static_cast<uint32_t>(x) & 0x80000000u)))
SWEEP_UNARY(FRAC2FIX, 2, static_cast<int32_t>(std::floor(x / 16384.0)))
SWEEP_UNARY(FIX2LONG, 3, static_cast<int32_t>(std::floor(x / 65536.0)))
SWEEP_UNARY(LONG2FIX, 4, static_cast<int32_t>((static_cast<uint32_t>(x) & 0xFFFFu) << 16))
SWEEP_UNARY(FIXROUND, 5, ref::FixRound(x))
SWEEP_UNARY(LONGSQRT, 6, ref::LongSqrt(x))
SWEEP_UNARY(FIXSQRT, 7, ref::FixSqrt(x))
SWEEP_UNARY(FRACSQRT, 8, ref::FracSqrt(x))

// To Extended: the bits of the hardware's own conversion.
#define SWEEP_TO_EXTENDED(Routine, Salt, Scale)                                               \
    TEST(FixmathSweep, Routine) {                                                             \
        Sweep(#Routine, Salt, [](SweepRandom& r, Why& why) {                                  \
            const int32_t x = r.Arg();                                                        \
            const uint64_t wide = ExtBits(OnWide([&] { return Routine(x); }));                \
            const uint64_t narrow = ExtBits(OnNarrow([&] { return Routine(x); }));            \
            const uint64_t expected = DoubleBits(std::ldexp(static_cast<double>(x), -Scale)); \
            if (wide == expected && narrow == expected)                                       \
                return true;                                                                  \
            why << std::hex << #Routine "(" << x << ") wide " << wide << " narrow " << narrow \
                << " expected " << expected;                                                  \
            return false;                                                                     \
        });                                                                                   \
    }

SWEEP_TO_EXTENDED(LONG2X, 11, 0)
SWEEP_TO_EXTENDED(FIX2X, 12, 16)
SWEEP_TO_EXTENDED(FRAC2X, 13, 30)

// From Extended: the hardware's truncation, saturating by the sign bit.
#define SWEEP_FROM_EXTENDED(Routine, Salt, Scale)                                      \
    TEST(FixmathSweep, Routine) {                                                      \
        Sweep(#Routine, Salt, [](SweepRandom& r, Why& why) {                           \
            const double d = RandomDouble(r);                                          \
            const Extended e = ToExt(d);                                               \
            const int32_t wide = OnWide([&] { return Routine(e); });                   \
            const int32_t narrow = OnNarrow([&] { return Routine(e); });               \
            const int32_t expected = ReferenceFromDouble(d, Scale);                    \
            if (wide == expected && narrow == expected)                                \
                return true;                                                           \
            why << #Routine "(" << std::hexfloat << d << std::dec << ") wide " << wide \
                << " narrow " << narrow << " expected " << expected;                   \
            return false;                                                              \
        });                                                                            \
    }

SWEEP_FROM_EXTENDED(X2LONG, 21, 0)
SWEEP_FROM_EXTENDED(X2FIX, 22, 16)
SWEEP_FROM_EXTENDED(X2FRAC, 23, 30)

TEST(FixmathSweep, NUM2COMP) {
    Sweep("NUM2COMP", 24, [](SweepRandom& r, Why& why) {
        double d = RandomDouble(r);
        if ((r.Next() & 1) != 0)
            d = std::ldexp(d, 32);  // reach the 64-bit range too
        const Extended e = ToExt(d);
        const int64_t wide = CompValue(OnWide([&] { return NUM2COMP(e); }));
        const int64_t narrow = CompValue(OnNarrow([&] { return NUM2COMP(e); }));
        const int64_t expected = ReferenceToComp(d);
        if (wide == expected && narrow == expected)
            return true;
        why << "NUM2COMP(" << std::hexfloat << d << std::dec << ") wide " << wide << " narrow "
            << narrow << " expected " << expected;
        return false;
    });
}

// Two arguments, exact reference; narrowReference for the one place the
// paths part.
#define SWEEP_BINARY(Routine, Salt, Type, Reference, NarrowReference)                          \
    TEST(FixmathSweep, Routine) {                                                              \
        Sweep(#Routine, Salt, [](SweepRandom& r, Why& why) {                                   \
            const Type a = static_cast<Type>(r.Arg());                                         \
            const Type b = static_cast<Type>(r.Arg());                                         \
            const int32_t wide = OnWide([&] { return Routine(a, b); });                        \
            const int32_t narrow = OnNarrow([&] { return Routine(a, b); });                    \
            const int32_t expected = (Reference);                                              \
            const int32_t expectedNarrow = (NarrowReference);                                  \
            if (wide == expected && narrow == expectedNarrow)                                  \
                return true;                                                                   \
            why << #Routine "(" << a << ", " << b << ") wide " << wide << " narrow " << narrow \
                << " expected " << expected << " / " << expectedNarrow;                        \
            return false;                                                                      \
        });                                                                                    \
    }

SWEEP_BINARY(SHORTMUL, 31, int16_t, int32_t{a} * b, int32_t{a} * b)
SWEEP_BINARY(FIXMUL, 32, int32_t, ref::FixedMul(a, b, 16, false), ref::FixedMul(a, b, 16, true))
SWEEP_BINARY(FRACMUL, 33, int32_t, ref::FixedMul(a, b, 30, false), ref::FixedMul(a, b, 30, true))
SWEEP_BINARY(FIXDIV, 34, int32_t, ref::FixedDiv(a, b, 16), ref::FixedDiv(a, b, 16))
SWEEP_BINARY(FRACDIV, 35, int32_t, ref::FixedDiv(a, b, 30), ref::FixedDiv(a, b, 30))
SWEEP_BINARY(FIXRATIO, 36, int16_t, ref::FixRatio(a, b), ref::FixRatio(a, b))
SWEEP_BINARY(LONGHYPOT, 37, int32_t, ref::LongHypot(a, b), ref::LongHypot(a, b))
SWEEP_BINARY(SHORTHYPOT, 38, int16_t, ref::ShortHypot(a, b), ref::ShortHypot(a, b))

// Quotients in range, where the narrow path's long division does its work.
TEST(FixmathSweep, FIXDIVandFRACDIVInRange) {
    Sweep("FIXDIV/FRACDIV", 39, [](SweepRandom& r, Why& why) {
        const int32_t y = r.Arg();
        const int shift = static_cast<int>(r.Next() % 24);
        int32_t x = static_cast<int32_t>((int64_t{y} >> shift) +
                                         static_cast<int32_t>(r.Next() % 257) - 128);
        if ((shift & 1) != 0)
            x = static_cast<int32_t>(0u - static_cast<uint32_t>(x));
        for (int16_t sh : {int16_t{16}, int16_t{30}}) {
            const int32_t wide = OnWide([&] { return sh == 16 ? FIXDIV(x, y) : FRACDIV(x, y); });
            const int32_t narrow =
                OnNarrow([&] { return sh == 16 ? FIXDIV(x, y) : FRACDIV(x, y); });
            const int32_t expected = ref::FixedDiv(x, y, sh);
            if (wide != expected || narrow != expected) {
                why << (sh == 16 ? "FIXDIV(" : "FRACDIV(") << x << ", " << y << ") wide " << wide
                    << " narrow " << narrow << " expected " << expected;
                return false;
            }
        }
        return true;
    });
}

TEST(FixmathSweep, LONGMUL) {
    Sweep("LONGMUL", 40, [](SweepRandom& r, Why& why) {
        const int32_t a = r.Arg(), b = r.Arg();
        Comp wide, narrow;
        OnWide([&] {
            LONGMUL(a, b, &wide);
            return 0;
        });
        OnNarrow([&] {
            LONGMUL(a, b, &narrow);
            return 0;
        });
        const int64_t expected = int64_t{a} * b;
        if (CompValue(wide) == expected && CompValue(narrow) == expected)
            return true;
        why << "LONGMUL(" << a << ", " << b << ") wide " << CompValue(wide) << " narrow "
            << CompValue(narrow) << " expected " << expected;
        return false;
    });
}

TEST(FixmathSweep, SQRT64) {
    Sweep("SQRT64", 41, [](SweepRandom& r, Why& why) {
        uint64_t v = r.Next() >> (2 + r.Next() % 62);
        if ((r.Next() & 3) == 0) {  // a perfect square or its predecessor
            const uint64_t root = v >> 31;
            v = root * root - (root != 0 ? (r.Next() & 1) : 0);
        }
        Quad q;
        memcpy(q.w, &v, 8);
        const uint32_t wide = Sqrt64Wide(q), narrow = Sqrt64Narrow(q);
        const uint64_t expected = ref::ISqrt(v);
        if (wide == expected && narrow == expected)
            return true;
        why << "SQRT64(" << v << ") wide " << wide << " narrow " << narrow << " expected "
            << expected;
        return false;
    });
}

// The angles: the paths agree bit for bit and stay within the stated units.
#define SWEEP_SINE(Routine, Salt, Reference)                                                   \
    TEST(FixmathSweep, Routine) {                                                              \
        Sweep(#Routine, Salt, [](SweepRandom& r, Why& why) {                                   \
            const int32_t x = r.Arg();                                                         \
            const Frac wide = OnWide([&] { return Routine(x); });                              \
            const Frac narrow = OnNarrow([&] { return Routine(x); });                          \
            const long double exact = Reference(x);                                            \
            if (wide == narrow && std::fabs(wide - exact) <= 3.0L)                             \
                return true;                                                                   \
            why << #Routine "(" << x << ") wide " << wide << " narrow " << narrow << " exact " \
                << static_cast<double>(exact);                                                 \
            return false;                                                                      \
        });                                                                                    \
    }

SWEEP_SINE(FRACSIN, 51, ref::Sine)
SWEEP_SINE(FRACCOS, 52, ref::Cosine)

TEST(FixmathSweep, FIXATAN2) {
    Sweep("FIXATAN2", 53, [](SweepRandom& r, Why& why) {
        const int32_t x = r.Arg(), y = r.Arg();
        const Fixed wide = OnWide([&] { return FIXATAN2(x, y); });
        const Fixed narrow = OnNarrow([&] { return FIXATAN2(x, y); });
        const long double exact = (x == 0 && y == 0) ? 0xB3A6 : ref::Angle(x, y);
        if (wide == narrow && std::fabs(wide - exact) <= 2.0L)
            return true;
        why << "FIXATAN2(" << x << ", " << y << ") wide " << wide << " narrow " << narrow
            << " exact " << static_cast<double>(exact);
        return false;
    });
}

}  // namespace
