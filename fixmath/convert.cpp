// Conversions between long, Fixed, Frac, Extended and Comp.
#include <string.h>

#include "fixmath/fixmath_internal.h"
#include "fixmath/words.h"

namespace {

constexpr int32_t kSaturatedPositive = 0x7FFFFFFF;
constexpr int32_t kSaturatedNegative = INT32_MIN;

Extended ZeroExtended() {
    Extended e;
    memset(e.bytes, 0, sizeof e.bytes);
    return e;
}

// The two 32-bit halves of an Extended (bits 0-31 and 32-63).
void LoadHalves(const Extended& x, uint32_t& lo, uint32_t& hi) {
    memcpy(&lo, x.bytes, 4);
    memcpy(&hi, x.bytes + 4, 4);
}

Extended StoreHalves(uint32_t lo, uint32_t hi) {
    Extended e;
    memcpy(e.bytes, &lo, 4);
    memcpy(e.bytes + 4, &hi, 4);
    return e;
}

Comp StoreComp(uint32_t high, uint32_t low) {
    Comp c;
    memcpy(c.bytes, &high, 4);
    memcpy(c.bytes + 4, &low, 4);
    return c;
}

// Four words (lowest first) moved up by one word.
struct FourWords {
    uint16_t w[4];
};

FIXMATH_WORD_OP FourWords WordsMovedUp(const uint16_t* v) {
    return FourWords{{0, v[0], v[1], v[2]}};
}

FIXMATH_WORD_OP FourWords BytesMovedUp(const uint16_t* v) {
    return FourWords{{static_cast<uint16_t>(v[0] << 8),
                      static_cast<uint16_t>((v[1] << 8) | (v[0] >> 8)),
                      static_cast<uint16_t>((v[2] << 8) | (v[1] >> 8)),
                      static_cast<uint16_t>((v[3] << 8) | (v[2] >> 8))}};
}

FIXMATH_WORD_OP FourWords WordsMovedDown(const uint16_t* v, int words) {
    FourWords r = {{0, 0, 0, 0}};
#pragma GCC unroll 8
    for (int i = 0; i + words < 4; ++i) r.w[i] = v[i + words];
    return r;
}

FIXMATH_WORD_OP FourWords BytesMovedDown(const uint16_t* v) {
    return FourWords{{static_cast<uint16_t>((v[0] >> 8) | (v[1] << 8)),
                      static_cast<uint16_t>((v[1] >> 8) | (v[2] << 8)),
                      static_cast<uint16_t>((v[2] >> 8) | (v[3] << 8)),
                      static_cast<uint16_t>(v[3] >> 8)}};
}

// v = moved where mask is 0xFFFF, v unchanged where it is 0.
FIXMATH_WORD_OP void SelectWords(uint16_t* v, const FourWords& moved, uint16_t mask) {
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        v[i] = static_cast<uint16_t>((moved.w[i] & mask) | (v[i] & ~mask));
    }
}

// The last 0 to 7 bits of a shift of four words, one bit at a time.
FIXMATH_WORD_OP void ShiftLeftBits(uint16_t* v, uint16_t count) {
    for (; count != 0; --count) ShiftWordsLeft1(v, 4);
}

FIXMATH_WORD_OP void ShiftRightBits(uint16_t* v, uint16_t count) {
    for (; count != 0; --count) ShiftWordsRight1(v, 4);
}

}  // namespace

// ---- long, Fixed, Frac -> Extended -----------------------------------------

Extended ToExtendedWide(int32_t x, int16_t scale) {
    if (x == 0)
        return ZeroExtended();
    const uint32_t sign = static_cast<uint32_t>(x) & 0x80000000u;
    uint32_t m = sign != 0 ? 0u - static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
    // Shift until the leading one falls out; m is then the fraction, left-aligned.
    int32_t p = 31;
    for (;;) {
        const uint32_t out = m & 0x80000000u;
        m <<= 1;
        if (out != 0)
            break;
        --p;
    }
    const uint32_t exponent = static_cast<uint32_t>(1023 + p - scale);
    const uint32_t hi = sign | (exponent << 20) | (m >> 12);
    const uint32_t lo = m << 20;
    return StoreHalves(lo, hi);
}

Extended ToExtendedNarrow(int32_t x, int16_t scale) {
    WordPair m = LoadPair(x);
    if (m.lo == 0 && m.hi == 0)
        return ZeroExtended();
    const uint16_t sign = static_cast<uint16_t>(m.hi & 0x8000);
    if (sign != 0)
        m = NegatePair(m);
    int16_t p = 31;
    if (m.hi == 0) {  // word move
        m.hi = m.lo;
        m.lo = 0;
        p = static_cast<int16_t>(p - 16);
    }
    if ((m.hi & 0xFF00) == 0) {  // byte move
        m.hi = static_cast<uint16_t>((m.hi << 8) | (m.lo >> 8));
        m.lo = static_cast<uint16_t>(m.lo << 8);
        p = static_cast<int16_t>(p - 8);
    }
    uint16_t w[2] = {m.lo, m.hi};
    for (;;) {
        const uint16_t out = ShiftWordsLeft1(w, 2);
        if (out != 0)
            break;
        p = static_cast<int16_t>(p - 1);
    }
    m.lo = w[0];
    m.hi = w[1];
    const uint16_t exponent = static_cast<uint16_t>(1023 + p - scale);
    Extended e;
    StoreWord(e.bytes + 6, static_cast<uint16_t>(sign | (exponent << 4) | (m.hi >> 12)));
    StoreWord(e.bytes + 4, static_cast<uint16_t>((m.hi << 4) | (m.lo >> 12)));
    StoreWord(e.bytes + 2, static_cast<uint16_t>(m.lo << 4));
    StoreWord(e.bytes + 0, 0);
    return e;
}

// ---- Extended -> long, Fixed, Frac -----------------------------------------

int32_t FromExtendedWide(Extended x, int16_t scale) {
    uint32_t lo, hi;
    LoadHalves(x, lo, hi);
    const uint32_t e = ((hi >> 20) & 0x7FF) + static_cast<uint32_t>(scale);
    if (e < 1023)
        return 0;
    const bool negative = (hi & 0x80000000u) != 0;
    if (e >= 1054)
        return negative ? kSaturatedNegative : kSaturatedPositive;
    const uint32_t k = e - 1023;  // 0 to 30
    const uint32_t fraction = (hi << 12) | (lo >> 20);
    // Double shift: the implicit one comes in from the left with k bits.
    const uint32_t magnitude = static_cast<uint32_t>(((uint64_t{1} << 32) | fraction) >> (32 - k));
    return static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
}

int32_t FromExtendedNarrow(Extended x, int16_t scale) {
    const uint16_t w3 = LoadWord(x.bytes + 6);
    const uint16_t w2 = LoadWord(x.bytes + 4);
    const uint16_t w1 = LoadWord(x.bytes + 2);
    const uint16_t e = static_cast<uint16_t>(((w3 >> 4) & 0x7FF) + scale);
    if (e < 1023)
        return 0;
    const bool negative = (w3 & 0x8000) != 0;
    if (e >= 1054)
        return negative ? kSaturatedNegative : kSaturatedPositive;
    uint16_t k = static_cast<uint16_t>(e - 1023);
    // The implicit one and the top 32 fraction bits as a 64-bit value.
    uint16_t v[4];
    v[0] = static_cast<uint16_t>(((w2 & 0xF) << 12) | (w1 >> 4));
    v[1] = static_cast<uint16_t>(((w3 & 0xF) << 12) | (w2 >> 4));
    v[2] = 1;
    v[3] = 0;
    // The moves are made or skipped by masks rather than jumps: a word move
    // when k >= 16, a byte move when 8 or more remain, then bit by bit.
    const uint16_t wordMove = static_cast<uint16_t>(0u - ((k >> 4) & 1));
    SelectWords(v, WordsMovedUp(v), wordMove);
    const uint16_t byteMove = static_cast<uint16_t>(0u - ((k >> 3) & 1));
    SelectWords(v, BytesMovedUp(v), byteMove);
    ShiftLeftBits(v, static_cast<uint16_t>(k & 7));
    WordPair result = {v[2], v[3]};
    if (negative)
        result = NegatePair(result);
    return StorePair(result);
}

// ---- Extended -> Comp --------------------------------------------------------

Comp Num2CompWide(Extended x) {
    uint32_t lo, hi;
    LoadHalves(x, lo, hi);
    const uint32_t e = (hi >> 20) & 0x7FF;
    if (e < 1023)
        return StoreComp(0, 0);
    const bool negative = (hi & 0x80000000u) != 0;
    if (e >= 1086)
        return negative ? StoreComp(0x80000000u, 0) : StoreComp(0x7FFFFFFFu, 0xFFFFFFFFu);
    const uint32_t k = e - 1023;  // 0 to 62
    uint32_t mh = (hi & 0xFFFFF) | 0x100000;
    uint32_t ml = lo;
    if (k > 52) {
        const uint32_t n = k - 52;  // 1 to 10
        mh = (mh << n) | (ml >> (32 - n));
        ml <<= n;
    } else if (k < 52) {
        uint32_t n = 52 - k;  // 1 to 52
        if (n >= 32) {
            ml = mh;
            mh = 0;
            n -= 32;
        }
        if (n != 0) {
            ml = (ml >> n) | (mh << (32 - n));
            mh >>= n;
        }
    }
    if (negative) {
        mh = 0u - mh - (ml != 0 ? 1u : 0u);
        ml = 0u - ml;
    }
    return StoreComp(mh, ml);
}

Comp Num2CompNarrow(Extended x) {
    const uint16_t w3 = LoadWord(x.bytes + 6);
    const uint16_t e = static_cast<uint16_t>((w3 >> 4) & 0x7FF);
    Comp c;
    if (e < 1023) {
        memset(c.bytes, 0, sizeof c.bytes);
        return c;
    }
    const bool negative = (w3 & 0x8000) != 0;
    uint16_t m[4];
    if (e >= 1086) {
        m[3] = negative ? 0x8000 : 0x7FFF;
        m[2] = m[1] = m[0] = negative ? 0 : 0xFFFF;
    } else {
        const uint16_t k = static_cast<uint16_t>(e - 1023);  // 0 to 62
        m[3] = static_cast<uint16_t>((w3 & 0xF) | 0x10);
        m[2] = LoadWord(x.bytes + 4);
        m[1] = LoadWord(x.bytes + 2);
        m[0] = LoadWord(x.bytes + 0);
        if (k > 52) {
            const uint16_t n = static_cast<uint16_t>(k - 52);  // 1 to 10
            SelectWords(m, BytesMovedUp(m), static_cast<uint16_t>(0u - ((n >> 3) & 1)));
            ShiftLeftBits(m, static_cast<uint16_t>(n & 7));
        } else {
            const uint16_t n = static_cast<uint16_t>(52 - k);  // 0 to 52
            SelectWords(m, WordsMovedDown(m, 2), static_cast<uint16_t>(0u - ((n >> 5) & 1)));
            SelectWords(m, WordsMovedDown(m, 1), static_cast<uint16_t>(0u - ((n >> 4) & 1)));
            SelectWords(m, BytesMovedDown(m), static_cast<uint16_t>(0u - ((n >> 3) & 1)));
            ShiftRightBits(m, static_cast<uint16_t>(n & 7));
        }
        // Negate when the sign is set: XOR with the sign word, add one across.
        const uint16_t sign = static_cast<uint16_t>(0u - (w3 >> 15));
        uint16_t borrow = 0;
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i)
            m[i] = SubBorrow(static_cast<uint16_t>(m[i] ^ sign), sign, borrow);
    }
    // High half first.
    StoreWord(c.bytes + 0, m[2]);
    StoreWord(c.bytes + 2, m[3]);
    StoreWord(c.bytes + 4, m[0]);
    StoreWord(c.bytes + 6, m[1]);
    return c;
}

// ---- Fixed <-> Frac ------------------------------------------------------------

Frac Fix2FracWide(Fixed x) {
    const uint32_t shifted = static_cast<uint32_t>(x) << 14;
    return static_cast<Frac>((shifted & 0x7FFFFFFFu) | (static_cast<uint32_t>(x) & 0x80000000u));
}

// One bit at a time across the two words, fourteen times: SHL lo, 1 / RCL
// hi, 1 to the left, SAR hi, 1 / RCR lo, 1 to the right, the bit passing
// through the carry flag. On x86 these are the instructions themselves, on
// 16-bit registers.
Frac Fix2FracNarrow(Fixed x) {
    const WordPair p = LoadPair(x);
    const uint16_t sign = static_cast<uint16_t>(p.hi & 0x8000);
    uint16_t lo = p.lo, hi = p.hi;
#if defined(__x86_64__) || defined(__i386__)
#pragma GCC unroll 14
    for (int i = 0; i < 14; ++i) {
        __asm__("shlw $1, %0\n\trclw $1, %1" : "+r"(lo), "+r"(hi) : : "cc");
    }
#else
    uint16_t w[2] = {lo, hi};
#pragma GCC unroll 14
    for (int i = 0; i < 14; ++i) ShiftWordsLeft1(w, 2);
    lo = w[0];
    hi = w[1];
#endif
    const WordPair r = {lo, static_cast<uint16_t>((hi & 0x7FFF) | sign)};
    return StorePair(r);
}

Fixed Frac2FixWide(Frac x) {
    return x >> 14;
}

Fixed Frac2FixNarrow(Frac x) {
    WordPair p = LoadPair(x);
#if defined(__x86_64__) || defined(__i386__)
#pragma GCC unroll 14
    for (int i = 0; i < 14; ++i) {
        __asm__("sarw $1, %1\n\trcrw $1, %0" : "+r"(p.lo), "+r"(p.hi) : : "cc");
    }
#else
#pragma GCC unroll 14
    for (int i = 0; i < 14; ++i) {
        p.lo = static_cast<uint16_t>((p.lo >> 1) | (p.hi << 15));
        p.hi = static_cast<uint16_t>((p.hi >> 1) | (p.hi & 0x8000));
    }
#endif
    return StorePair(p);
}

// ---- Exports -----------------------------------------------------------------

extern "C" {

Frac FIX2FRAC(Fixed x) {
    return UseWidePath() ? Fix2FracWide(x) : Fix2FracNarrow(x);
}

Fixed FRAC2FIX(Frac x) {
    return UseWidePath() ? Frac2FixWide(x) : Frac2FixNarrow(x);
}

int32_t FIX2LONG(Fixed x) {
    const WordPair p = LoadPair(x);
    const WordPair r = {p.hi, static_cast<uint16_t>((p.hi & 0x8000) != 0 ? 0xFFFF : 0)};
    return StorePair(r);
}

Fixed LONG2FIX(int32_t x) {
    const WordPair p = LoadPair(x);
    const WordPair r = {0, p.lo};
    return StorePair(r);
}

Extended LONG2X(int32_t x) {
    return UseWidePath() ? ToExtendedWide(x, 0) : ToExtendedNarrow(x, 0);
}

Extended FIX2X(Fixed x) {
    return UseWidePath() ? ToExtendedWide(x, 16) : ToExtendedNarrow(x, 16);
}

Extended FRAC2X(Frac x) {
    return UseWidePath() ? ToExtendedWide(x, 30) : ToExtendedNarrow(x, 30);
}

int32_t X2LONG(Extended x) {
    return UseWidePath() ? FromExtendedWide(x, 0) : FromExtendedNarrow(x, 0);
}

Fixed X2FIX(Extended x) {
    return UseWidePath() ? FromExtendedWide(x, 16) : FromExtendedNarrow(x, 16);
}

Frac X2FRAC(Extended x) {
    return UseWidePath() ? FromExtendedWide(x, 30) : FromExtendedNarrow(x, 30);
}

Comp NUM2COMP(Extended x) {
    return UseWidePath() ? Num2CompWide(x) : Num2CompNarrow(x);
}

}  // extern "C"
