/* fixmath_internal.h - what the library keeps to itself: the processor-class
 * word, the choice of path, the two paths of every routine that has them and
 * the square-root core SQRT64. Not exported from the module; the library's
 * tests use it to run each path on its own.
 */
#ifndef ZUZ_FIXMATH_FIXMATH_INTERNAL_H
#define ZUZ_FIXMATH_FIXMATH_INTERNAL_H

#include <stdint.h>

#include "zuzezavu/fixmath.h"

/* The processor class: 0 not yet determined (the value at load), 1 the wide
 * (32-bit) path, -1 the narrow (16-bit) path. Set on the first call of a
 * routine with two paths, from GetWinFlags: WF_CPU286 gives -1, anything
 * else 1. */
#ifdef _WIN32  // a DLL exports only what its module definition lists
extern int16_t CpuClass;
#else
extern int16_t CpuClass __attribute__((visibility("hidden")));
#endif

/* Asks the platform once for its processor flags and sets CpuClass. */
void DetermineCpuClass(void);

/* Forces the class, for the library's tests and benchmarks: 1 or -1 selects a
 * path, 0 makes the next call ask the platform again. */
inline void SetCpuClass(int16_t value) {
    CpuClass = value;
}

/* The choice every routine with two paths makes on each call. */
inline bool UseWidePath(void) {
    if (CpuClass > 0)
        return true;
    if (CpuClass == 0) {
        DetermineCpuClass();
        return CpuClass > 0;
    }
    return false;
}

/* A 64-bit unsigned number as four 16-bit words, lowest first: the radicand
 * of SQRT64. */
struct Quad {
    uint16_t w[4];
};

/* ---- The two paths of each routine ---------------------------------------
 * Scale s: 0 for long, 16 for Fixed, 30 for Frac. */
Extended ToExtendedWide(int32_t x, int16_t scale);
Extended ToExtendedNarrow(int32_t x, int16_t scale);
int32_t FromExtendedWide(Extended x, int16_t scale);
int32_t FromExtendedNarrow(Extended x, int16_t scale);
Comp Num2CompWide(Extended x);
Comp Num2CompNarrow(Extended x);
Frac Fix2FracWide(Fixed x);
Frac Fix2FracNarrow(Fixed x);
Fixed Frac2FixWide(Frac x);
Fixed Frac2FixNarrow(Frac x);

/* sh: 16 for FIXMUL / FIXDIV, 30 for FRACMUL / FRACDIV. */
inline int32_t FixedMulWide(int32_t a, int32_t b, int16_t sh) {
    // The signed 64-bit product; a negative one is biased by 2^sh - 1 so that
    // the shift truncates toward zero. Bit 31 is the product's sign.
    int64_t product = static_cast<int64_t>(a) * b;
    if (product < 0)
        product += (int64_t{1} << sh) - 1;
    const uint32_t shifted = static_cast<uint32_t>(product >> sh);
    const uint32_t sign = product < 0 ? 0x80000000u : 0u;
    return static_cast<int32_t>((shifted & 0x7FFFFFFFu) | sign);
}
int32_t FixedMulNarrow(int32_t a, int32_t b, int16_t sh);
int32_t FixedDivWide(int32_t x, int32_t y, int16_t sh);
int32_t FixedDivNarrow(int32_t x, int32_t y, int16_t sh);
void LongMulWide(int32_t a, int32_t b, Comp* result);
void LongMulNarrow(int32_t a, int32_t b, Comp* result);
Fixed FixRatioWide(int16_t numer, int16_t denom);
Fixed FixRatioNarrow(int16_t numer, int16_t denom);

/* FRACMUL itself, path choice included, inlined for the library's own
 * polynomials. */
inline Frac FracMul(Frac a, Frac b) {
    return UseWidePath() ? FixedMulWide(a, b, 30) : FixedMulNarrow(a, b, 30);
}

uint32_t Sqrt64Wide(Quad v);
uint32_t Sqrt64Narrow(Quad v);

/* floor(sqrt(v)) for every v below 2^62, on the path CpuClass selects. */
inline uint32_t SQRT64(Quad v) {
    return UseWidePath() ? Sqrt64Wide(v) : Sqrt64Narrow(v);
}
int32_t LongHypotWide(int32_t a, int32_t b);
int32_t LongHypotNarrow(int32_t a, int32_t b);

#endif /* ZUZ_FIXMATH_FIXMATH_INTERNAL_H */
