// Exact references for the fixed-point routines, computed with 64-bit
// integers (every product and scaled dividend of 32-bit arguments fits) and
// long double for the angles, independent of the library's word arithmetic.
#ifndef ZUZ_TESTS_FIXMATH_REFERENCE_H
#define ZUZ_TESTS_FIXMATH_REFERENCE_H

#include <cmath>
#include <cstdint>

namespace ref {

constexpr int32_t kMax = 0x7FFFFFFF;
constexpr int32_t kMin = INT32_MIN;

// FIXMUL (sh 16) and FRACMUL (sh 30): the product truncated toward zero; out of
// range the sign of the product in bit 31 and the low 31 bits of the
// truncated quotient in two's complement. The narrow path returns 0 for a
// negative product whose truncated magnitude is a non-zero multiple of 2^32.
inline int32_t FixedMul(int32_t a, int32_t b, int sh, bool narrow) {
    const int64_t p = static_cast<int64_t>(a) * b;  // |p| <= 2^62
    const uint64_t magnitude = static_cast<uint64_t>(p < 0 ? -p : p) >> sh;
    if (magnitude == 0)
        return 0;
    if (p > 0)
        return static_cast<int32_t>(static_cast<uint32_t>(magnitude) & 0x7FFFFFFFu);
    if (narrow && (magnitude & 0xFFFFFFFFu) == 0)
        return 0;
    const uint32_t negated = 0u - static_cast<uint32_t>(magnitude);
    return static_cast<int32_t>((negated & 0x7FFFFFFFu) | 0x80000000u);
}

// FIXDIV (sh 16) and FRACDIV (sh 30): truncated quotient, saturating.
inline int32_t FixedDiv(int32_t x, int32_t y, int sh) {
    if (y == 0)
        return x < 0 ? kMin : kMax;
    const int64_t q = (static_cast<int64_t>(x) * (int64_t{1} << sh)) / y;  // |x| 2^sh <= 2^61
    if (q >= (int64_t{1} << 31))
        return kMax;
    if (q <= -(int64_t{1} << 31))
        return kMin;
    return static_cast<int32_t>(q);
}

inline int32_t FixRatio(int16_t n, int16_t d) {
    if (d == 0)
        return n < 0 ? kMin : kMax;
    const int64_t q = (int64_t{n} * 65536) / d;
    if (q > kMax)
        return kMax;  // -32768 / -1, the library's choice
    return static_cast<int32_t>(q);
}

// Nearest integer, halves away from zero, 32767.5 and above give 32767.
inline int16_t FixRound(int32_t x) {
    const long double r = std::round(static_cast<long double>(x) / 65536.0L);
    return static_cast<int16_t>(r > 32767 ? 32767 : r);
}

// floor(sqrt(v)), corrected with divisions so that no square overflows.
inline uint64_t ISqrt(uint64_t v) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(v)));
    while (r > 0 && r > v / r) --r;
    while (r + 1 <= v / (r + 1)) ++r;
    return r;
}

inline int32_t LongSqrt(int32_t x) {
    return static_cast<int32_t>(ISqrt(static_cast<uint32_t>(x)));
}
inline int32_t FixSqrt(int32_t x) {
    return static_cast<int32_t>(ISqrt(static_cast<uint64_t>(static_cast<uint32_t>(x)) << 16));
}
inline int32_t FracSqrt(int32_t x) {
    return static_cast<int32_t>(ISqrt(static_cast<uint64_t>(static_cast<uint32_t>(x)) << 30));
}
inline int32_t LongHypot(int32_t a, int32_t b) {
    const uint64_t s =
        static_cast<uint64_t>(int64_t{a} * a) + static_cast<uint64_t>(int64_t{b} * b);  // <= 2^63
    if (s >= (uint64_t{1} << 62))
        return kMax;  // the library's choice
    return static_cast<int32_t>(ISqrt(s));
}
inline int32_t ShortHypot(int16_t a, int16_t b) {
    return static_cast<int32_t>(ISqrt(static_cast<uint64_t>(int64_t{a} * a + int64_t{b} * b)));
}

// The exact sine and cosine of x units (pi is 205888 units), in units of 2^-30.
constexpr long double kPi = 3.141592653589793238462643383279502884L;
inline long double Sine(int32_t x) {
    return std::sin(static_cast<long double>(x) * kPi / 205888.0L) * 1073741824.0L;
}
inline long double Cosine(int32_t x) {
    return std::cos(static_cast<long double>(x) * kPi / 205888.0L) * 1073741824.0L;
}
// The exact angle of (x, y) in units.
inline long double Angle(int32_t x, int32_t y) {
    return std::atan2(static_cast<long double>(y), static_cast<long double>(x)) * 205888.0L / kPi;
}

}  // namespace ref

#endif  // ZUZ_TESTS_FIXMATH_REFERENCE_H
