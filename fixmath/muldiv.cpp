// Multiplication, division, ratio and rounding.
#include <string.h>

#include "fixmath/fixmath_internal.h"
#include "fixmath/words.h"

namespace {

constexpr int32_t kSaturatedPositive = 0x7FFFFFFF;
constexpr int32_t kSaturatedNegative = INT32_MIN;

int32_t Saturated(bool negative) {
    return negative ? kSaturatedNegative : kSaturatedPositive;
}

uint32_t Magnitude(int32_t v) {
    return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// The 64 / 32-bit division of the wide path; the caller makes sure that the
// high half of the dividend is below the divisor, so the quotient fits.
uint32_t Divide64By32(uint64_t dividend, uint32_t divisor) {
#if defined(__x86_64__) || defined(__i386__)
    uint32_t quotient, remainder;
    __asm__("divl %4"
            : "=a"(quotient), "=d"(remainder)
            : "a"(static_cast<uint32_t>(dividend)), "d"(static_cast<uint32_t>(dividend >> 32)),
              "rm"(divisor)
            : "cc");
    return quotient;
#else
    return static_cast<uint32_t>(dividend / divisor);
#endif
}

// The four 16 x 16 -> 32-bit partial products of two magnitudes, added into
// the words of the product from word 1 up (word 0 is the low word of low*low).
struct PartialSums {
    uint16_t w1, w2;
    uint16_t carry2;  // carries out of word 2, into word 3
    WordPair ll, lh, hl, hh;
};

FIXMATH_WORD_OP PartialSums AddPartialProducts(WordPair a, WordPair b) {
    PartialSums s;
    s.ll = MulWords(a.lo, b.lo);
    s.lh = MulWords(a.lo, b.hi);
    s.hl = MulWords(a.hi, b.lo);
    s.hh = MulWords(a.hi, b.hi);
    uint16_t carry = 0;
    uint16_t carry1;
    s.w1 = AddCarry(s.ll.hi, s.lh.lo, carry);
    carry1 = carry;
    carry = 0;
    s.w1 = AddCarry(s.w1, s.hl.lo, carry);
    carry1 = static_cast<uint16_t>(carry1 + carry);
    carry = 0;
    s.w2 = AddCarry(s.lh.hi, s.hl.hi, carry);
    s.carry2 = carry;
    carry = 0;
    s.w2 = AddCarry(s.w2, s.hh.lo, carry);
    s.carry2 = static_cast<uint16_t>(s.carry2 + carry);
    carry = 0;
    s.w2 = AddCarry(s.w2, carry1, carry);
    s.carry2 = static_cast<uint16_t>(s.carry2 + carry);
    return s;
}

// floor(u / d) for a 64-bit dividend u (four words, lowest first) whose high
// 32 bits are below the divisor d, d >= 65536: long division by 16-bit
// digits. The divisor is normalised first, so that each digit estimated from
// its high word is at most two too large; the estimate is lowered while its
// product with the divisor's low word shows it too large, and the partial
// remainder is added back while it is negative.
WordPair LongDivide(const uint16_t* dividend, WordPair d) {
    // Normalise: shift the divisor left until its top bit is set, and the
    // dividend with it into five words.
    const uint16_t shift = LeadingZeros16(d.hi);
    const uint16_t back = static_cast<uint16_t>(16 - shift);  // 16 when shift is 0: nothing moves
    const uint16_t v[2] = {static_cast<uint16_t>(d.lo << shift),
                           static_cast<uint16_t>((d.hi << shift) | (d.lo >> back))};
    uint16_t u[5];
    u[4] = static_cast<uint16_t>(dividend[3] >> back);
#pragma GCC unroll 8
    for (int i = 3; i > 0; --i) {
        u[i] = static_cast<uint16_t>((dividend[i] << shift) | (dividend[i - 1] >> back));
    }
    u[0] = static_cast<uint16_t>(dividend[0] << shift);
    // u[4] is 0 now: the high part of the dividend is below the divisor.
    uint16_t q[2];
#pragma GCC unroll 2
    for (int j = 1; j >= 0; --j) {
        uint16_t qhat, rhat;
        bool rhatOverflow = false;
        if (u[j + 2] == v[1]) {
            qhat = 0xFFFF;
            uint16_t carry = 0;
            rhat = AddCarry(u[j + 1], v[1], carry);
            rhatOverflow = carry != 0;
        } else {
            qhat = DivWords(WordPair{u[j + 1], u[j + 2]}, v[1], rhat);
        }
        // Lower the estimate while qhat * v0 > rhat:u[j].
        while (!rhatOverflow && PairBelow(WordPair{u[j], rhat}, MulWords(qhat, v[0]))) {
            --qhat;
            uint16_t carry = 0;
            rhat = AddCarry(rhat, v[1], carry);
            rhatOverflow = carry != 0;
        }
        // Subtract qhat times the divisor from u[j+2] u[j+1] u[j].
        const WordPair p0 = MulWords(qhat, v[0]);
        const WordPair p1 = MulWords(qhat, v[1]);
        uint16_t carry = 0;
        const uint16_t product1 = AddCarry(p0.hi, p1.lo, carry);
        const uint16_t product2 = static_cast<uint16_t>(p1.hi + carry);
        uint16_t borrow = 0;
        u[j] = SubBorrow(u[j], p0.lo, borrow);
        u[j + 1] = SubBorrow(u[j + 1], product1, borrow);
        u[j + 2] = SubBorrow(u[j + 2], product2, borrow);
        // Add back while the partial remainder is negative.
        while (borrow != 0) {
            --qhat;
            carry = 0;
            u[j] = AddCarry(u[j], v[0], carry);
            u[j + 1] = AddCarry(u[j + 1], v[1], carry);
            u[j + 2] = AddCarry(u[j + 2], 0, carry);
            if (carry != 0)
                borrow = 0;  // the sum came back above zero
        }
        q[j] = qhat;
    }
    return WordPair{q[0], q[1]};
}

}  // namespace

// ---- FIXMUL and FRACMUL ----------------------------------------------------

int32_t FixedMulNarrow(int32_t a, int32_t b, int16_t sh) {
    WordPair pa = LoadPair(a);
    WordPair pb = LoadPair(b);
    const uint16_t signA = SignWord(pa);
    const uint16_t signB = SignWord(pb);
    const uint16_t signsDiffer = static_cast<uint16_t>(signA ^ signB);  // 0xFFFF or 0
    pa = NegatePairIf(pa, signA);
    pb = NegatePairIf(pb, signB);
    const PartialSums s = AddPartialProducts(pa, pb);
    WordPair m;
    if (sh == 16) {
        // Words 1 and 2 of the product; the top word is never formed.
        m = WordPair{s.w1, s.w2};
    } else {
        // Words 1 to 3 shifted left by 2: bits 30 to 61 of the product.
        const uint16_t w3 = static_cast<uint16_t>(s.hh.hi + s.carry2);
        m.hi = static_cast<uint16_t>((w3 << 2) | (s.w2 >> 14));
        m.lo = static_cast<uint16_t>((s.w2 << 2) | (s.w1 >> 14));
    }
    if (m.lo == 0 && m.hi == 0)
        return 0;
    m.hi = static_cast<uint16_t>(m.hi & 0x7FFF);
    m = NegatePairIf(m, signsDiffer);
    m.hi = static_cast<uint16_t>(m.hi | (signsDiffer & 0x8000));
    return StorePair(m);
}

// ---- LONGMUL -------------------------------------------------------------------

void LongMulWide(int32_t a, int32_t b, Comp* result) {
    const int64_t product = static_cast<int64_t>(a) * b;
    const uint32_t high = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
    const uint32_t low = static_cast<uint32_t>(product);
    memcpy(result->bytes, &high, 4);
    memcpy(result->bytes + 4, &low, 4);
}

void LongMulNarrow(int32_t a, int32_t b, Comp* result) {
    WordPair pa = LoadPair(a);
    WordPair pb = LoadPair(b);
    const uint16_t signA = SignWord(pa);
    const uint16_t signB = SignWord(pb);
    const uint16_t signsDiffer = static_cast<uint16_t>(signA ^ signB);
    pa = NegatePairIf(pa, signA);
    pb = NegatePairIf(pb, signB);
    const PartialSums s = AddPartialProducts(pa, pb);
    uint16_t w[4] = {s.ll.lo, s.w1, s.w2, static_cast<uint16_t>(s.hh.hi + s.carry2)};
    // Negate the four words when the signs differ: XOR, then add one across.
    uint16_t borrow = 0;
#pragma GCC unroll 8
    for (int i = 0; i < 4; ++i) {
        w[i] = SubBorrow(static_cast<uint16_t>(w[i] ^ signsDiffer), signsDiffer, borrow);
    }
    StoreWord(result->bytes + 0, w[2]);
    StoreWord(result->bytes + 2, w[3]);
    StoreWord(result->bytes + 4, w[0]);
    StoreWord(result->bytes + 6, w[1]);
}

// ---- FIXDIV and FRACDIV ----------------------------------------------------------

int32_t FixedDivWide(int32_t x, int32_t y, int16_t sh) {
    if (y == 0)
        return Saturated(x < 0);
    const bool negative = (x < 0) != (y < 0);
    const uint64_t dividend = static_cast<uint64_t>(Magnitude(x)) << sh;
    const uint32_t divisor = Magnitude(y);
    if (static_cast<uint32_t>(dividend >> 32) >= divisor)
        return Saturated(negative);
    const uint32_t quotient = Divide64By32(dividend, divisor);
    if ((quotient & 0x80000000u) != 0)
        return Saturated(negative);
    return static_cast<int32_t>(negative ? 0u - quotient : quotient);
}

int32_t FixedDivNarrow(int32_t x, int32_t y, int16_t sh) {
    const WordPair px = LoadPair(x);
    const WordPair py = LoadPair(y);
    if (py.lo == 0 && py.hi == 0)
        return Saturated(IsNegativePair(px));
    const uint16_t negativeMask = static_cast<uint16_t>(SignWord(px) ^ SignWord(py));
    const bool negative = negativeMask != 0;
    const WordPair ax = MagnitudePair(px);
    const WordPair d = MagnitudePair(py);
    // The dividend |x| * 2^sh as four words, lowest first; word 0 is 0.
    uint16_t dividend[4];
    dividend[0] = 0;
    if (sh == 16) {
        dividend[1] = ax.lo;
        dividend[2] = ax.hi;
        dividend[3] = 0;
    } else {
        // |x| above two zero words, shifted right by 2 across three words.
        dividend[1] = static_cast<uint16_t>(ax.lo << 14);
        dividend[2] = static_cast<uint16_t>((ax.lo >> 2) | (ax.hi << 14));
        dividend[3] = static_cast<uint16_t>(ax.hi >> 2);
    }
    WordPair q;
    if (d.hi == 0) {
        if (dividend[3] != 0 || dividend[2] >= d.lo)
            return Saturated(negative);
        uint16_t remainder;
        q.hi = DivWords(WordPair{dividend[1], dividend[2]}, d.lo, remainder);
        if ((q.hi & 0x8000) != 0)
            return Saturated(negative);
        q.lo = DivWords(WordPair{dividend[0], remainder}, d.lo, remainder);
    } else {
        if (!PairBelow(WordPair{dividend[2], dividend[3]}, d))
            return Saturated(negative);
        q = LongDivide(dividend, d);
        if ((q.hi & 0x8000) != 0)
            return Saturated(negative);
    }
    return StorePair(NegatePairIf(q, negativeMask));
}

// ---- FIXRATIO ------------------------------------------------------------------

Fixed FixRatioWide(int16_t numer, int16_t denom) {
    if (denom == 0)
        return Saturated(numer < 0);
    // The quotient +32768.0 is not a Fixed: saturate by its sign.
    if (numer == -32768 && denom == -1)
        return kSaturatedPositive;
    return (numer * 65536) / denom;
}

Fixed FixRatioNarrow(int16_t numer, int16_t denom) {
    if (denom == 0)
        return Saturated(numer < 0);
    const bool negative = (numer < 0) != (denom < 0);
    const uint16_t n = static_cast<uint16_t>(numer < 0 ? 0u - static_cast<uint16_t>(numer) : numer);
    const uint16_t d = static_cast<uint16_t>(denom < 0 ? 0u - static_cast<uint16_t>(denom) : denom);
    uint16_t remainder;
    WordPair q;
    q.hi = DivWords(WordPair{n, 0}, d, remainder);
    q.lo = DivWords(WordPair{0, remainder}, d, remainder);
    // Only -32768 / -1 gives a positive quotient of 32768.0 or more.
    if (!negative && (q.hi & 0x8000) != 0)
        return kSaturatedPositive;
    return StorePair(negative ? NegatePair(q) : q);
}

// ---- Exports -------------------------------------------------------------------

extern "C" {

int32_t SHORTMUL(int16_t a, int16_t b) {
    return static_cast<int32_t>(a) * b;  // one 16 x 16 -> 32-bit signed multiplication
}

Fixed FIXMUL(Fixed a, Fixed b) {
    return UseWidePath() ? FixedMulWide(a, b, 16) : FixedMulNarrow(a, b, 16);
}

Frac FRACMUL(Frac a, Frac b) {
    return UseWidePath() ? FixedMulWide(a, b, 30) : FixedMulNarrow(a, b, 30);
}

void LONGMUL(int32_t a, int32_t b, Comp* result) {
    if (UseWidePath()) {
        LongMulWide(a, b, result);
    } else {
        LongMulNarrow(a, b, result);
    }
}

Fixed FIXDIV(Fixed x, Fixed y) {
    return UseWidePath() ? FixedDivWide(x, y, 16) : FixedDivNarrow(x, y, 16);
}

Frac FRACDIV(Frac x, Frac y) {
    return UseWidePath() ? FixedDivWide(x, y, 30) : FixedDivNarrow(x, y, 30);
}

Fixed FIXRATIO(int16_t numer, int16_t denom) {
    return UseWidePath() ? FixRatioWide(numer, denom) : FixRatioNarrow(numer, denom);
}

int16_t FIXROUND(Fixed x) {
    WordPair p = LoadPair(x);
    uint16_t carry = 0;
    if (!IsNegativePair(p)) {
        AddCarry(p.lo, 0x8000, carry);
        const uint16_t high = static_cast<uint16_t>(p.hi + carry);
        // Past 32767.5 the sum leaves the positive range.
        return (high & 0x8000) != 0 ? int16_t{32767} : static_cast<int16_t>(high);
    }
    p = NegatePair(p);  // |x|, at most 32768.0
    AddCarry(p.lo, 0x8000, carry);
    const uint16_t high = static_cast<uint16_t>(p.hi + carry);
    return static_cast<int16_t>(static_cast<uint16_t>(0u - high));
}

}  // extern "C"
