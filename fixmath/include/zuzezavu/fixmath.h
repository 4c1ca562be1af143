/* fixmath.h - the module's fixed-point math library.
 *
 * Fixed: signed 16.16 in 32 bits. Frac: signed 2.30 in 32 bits.
 * Extended: an IEEE 754 binary64 bit pattern in 8 little-endian bytes, built
 * and taken apart with integer operations only.
 * Comp: a 64-bit integer, high half (signed) in bytes 0-3, low half in bytes
 * 4-7, each half little-endian.
 *
 * Each routine that handles more than 16 bits at a time has a wide (32-bit)
 * and a narrow (16-bit) path, chosen by CpuClass. Both paths return the same
 * bits for every argument, except FIXMUL of a negative product whose truncated
 * magnitude is a non-zero multiple of 2^32 (wide 0x80000000, narrow 0).
 *
 * No routine reports an error, faults or executes a floating-point
 * instruction. Cases whose answer this library chooses:
 *
 * - Processor class: CpuClass is determined on the first call of a routine
 *   with two paths, from the platform's GetWinFlags (WF_CPU286 selects the
 *   narrow path, anything else the wide path), and never asked again. On this
 *   platform the environment setting WIN16_CPU=286, read by GetWinFlags,
 *   makes it report an 80286 and so forces the narrow path. The library's
 *   own tests and benchmarks set the class directly (SetCpuClass in
 *   fixmath_internal.h).
 * - FIXRATIO(-32768, -1), whose quotient +32768.0 no Fixed holds, returns
 *   0x7FFFFFFF on both paths, saturating by the sign of the true quotient as
 *   FIXDIV does.
 * - Division by zero: FIXDIV, FRACDIV and FIXRATIO return 0x7FFFFFFF when the
 *   dividend is >= 0 (0 / 0 included) and 0x80000000 when it is negative.
 * - LONGHYPOT(a, b) with a^2 + b^2 >= 2^62 (hypotenuse of 2^31 or more, not a
 *   long) returns 0x7FFFFFFF on both paths.
 * - Infinities and NaNs given to X2LONG, X2FIX, X2FRAC and NUM2COMP saturate
 *   by their sign bit (0x7FFFFFFF / 0x7FFFFFFFFFFFFFFF when clear, 0x80000000
 *   / 0x8000000000000000 when set), whatever the NaN's payload; subnormals
 *   and zeros of either sign give 0.
 * - The square-root core returns floor(sqrt(v)) for every radicand below 2^62
 *   on both paths; no caller other than LONGHYPOT reaches that bound.
 */
#ifndef ZUZ_FIXMATH_FIXMATH_H
#define ZUZ_FIXMATH_FIXMATH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FIXMATH_API __attribute__((visibility("default")))

typedef int32_t Fixed;
typedef int32_t Frac;
typedef struct Extended {
    uint8_t bytes[8];
} Extended;
typedef struct Comp {
    uint8_t bytes[8];
} Comp;

/* Exports, with their ordinals in the module's export table. */
/*  7 */ FIXMATH_API Frac FRACSQRT(Frac x);
/*  8 */ FIXMATH_API Extended FIX2X(Fixed x);
/*  9 */ FIXMATH_API Fixed FRAC2FIX(Frac x);
/* 10 */ FIXMATH_API Fixed FIXATAN2(int32_t x, int32_t y);
/* 11 */ FIXMATH_API int32_t SHORTMUL(int16_t a, int16_t b);
/* 12 */ FIXMATH_API Fixed FIXMUL(Fixed a, Fixed b);
/* 13 */ FIXMATH_API int32_t LONGHYPOT(int32_t a, int32_t b);
/* 14 */ FIXMATH_API Frac FRACMUL(Frac a, Frac b);
/* 15 */ FIXMATH_API int32_t SHORTHYPOT(int16_t a, int16_t b);
/* 16 */ FIXMATH_API int32_t LONGSQRT(int32_t x);
/* 17 */ FIXMATH_API Fixed FIXRATIO(int16_t numer, int16_t denom);
/* 18 */ FIXMATH_API Fixed FIXSQRT(Fixed x);
/* 19 */ FIXMATH_API Fixed LONG2FIX(int32_t x);
/* 20 */ FIXMATH_API Frac FIX2FRAC(Fixed x);
/* 21 */ FIXMATH_API Frac FRACSIN(Fixed x);
/* 22 */ FIXMATH_API Frac FRACCOS(Fixed x);
/* 23 */ FIXMATH_API Frac X2FRAC(Extended x);
/* 24 */ FIXMATH_API int32_t FIX2LONG(Fixed x);
/* 25 */ FIXMATH_API int16_t FIXROUND(Fixed x);
/* 26 */ FIXMATH_API Fixed FIXDIV(Fixed x, Fixed y);
/* 27 */ FIXMATH_API Frac FRACDIV(Frac x, Frac y);
/* 28 */ FIXMATH_API Comp NUM2COMP(Extended x);
/* 29 */ FIXMATH_API void LONGMUL(int32_t a, int32_t b, Comp* result);
/* 30 */ FIXMATH_API Extended FRAC2X(Frac x);
/* 31 */ FIXMATH_API int32_t X2LONG(Extended x);
/* 32 */ FIXMATH_API Extended LONG2X(int32_t x);
/* 33 */ FIXMATH_API Fixed X2FIX(Extended x);

#ifdef __cplusplus
}
#endif

#endif /* ZUZ_FIXMATH_FIXMATH_H */
