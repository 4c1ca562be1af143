// Square roots and hypotenuse: five routines that scale their argument into
// one 64-bit radicand for the square-root core SQRT64.
#include <string.h>

#include "fixmath/fixmath_internal.h"
#include "fixmath/words.h"

// ---- SQRT64 ------------------------------------------------------------------
//
// Restoring shift-and-subtract square root, one result bit per step from
// bit 30 down. The working register holds, in its top 32 bits, the remainder
// v - root^2 at the scale of the trial bit b (that is floor((v - root^2) / b)),
// and below it the radicand bits not yet read, top first. Each step subtracts
// 2 * root + b, keeps the difference and sets the bit when nothing is
// borrowed (or a bit was carried out of the remainder by the last shift), and
// then moves the register left one bit and the trial bit right one bit. The
// final step, at b = 1, decides the lowest bit. For v below 2^62 the
// remainder never needs more than 33 bits and root stays below 2^31.
//
// Leading zeros are skipped first: each zero byte (wide) or word (narrow) at
// the top of 4v stands for 4 (8) root bits that are 0, so the register moves
// left 4 (8) bits and the trial bit right 4 (8) bits without a test.

uint32_t Sqrt64Wide(Quad v) {
    uint64_t value;
    memcpy(&value, v.w, sizeof value);
    if (value == 0)
        return 0;
    uint64_t probe = value << 2;
    uint64_t reg = probe;
    uint32_t bit = 0x40000000u;
    for (int i = 0; i < 8 && (probe >> 56) == 0; ++i) {
        probe <<= 8;
        reg <<= 4;
        bit >>= 4;
    }
    uint32_t remainder = static_cast<uint32_t>(reg >> 32);
    uint32_t unread = static_cast<uint32_t>(reg);
    uint32_t root = 0;
    uint32_t carry = 0;
    while (bit != 0) {
        const uint32_t term = (root << 1) | bit;
        const uint32_t take = 0u - (carry | static_cast<uint32_t>(remainder >= term));
        remainder -= term & take;
        root |= bit & take;
        bit >>= 1;
        carry = remainder >> 31;
        remainder = (remainder << 1) | (unread >> 31);
        unread <<= 1;
    }
    return root;
}

uint32_t Sqrt64Narrow(Quad v) {
    // reg[0..3]: the working register, lowest word first; reg[3]:reg[2] is the
    // remainder. The radicand is taken times 4 (shifted left 2 across words).
    uint16_t reg[4] = {v.w[0], v.w[1], v.w[2], v.w[3]};
    if ((reg[0] | reg[1] | reg[2] | reg[3]) == 0)
        return 0;
    ShiftWordsLeft1(reg, 4);
    ShiftWordsLeft1(reg, 4);
    uint16_t bit[2] = {0, 0x4000};
    // Each zero word at the top of 4v: the register moves up a byte and the
    // trial bit down a byte.
    const uint16_t probe[4] = {reg[0], reg[1], reg[2], reg[3]};
    for (int16_t top = 3; top >= 0 && probe[top] == 0; --top) {
        reg[3] = static_cast<uint16_t>((reg[3] << 8) | (reg[2] >> 8));
        reg[2] = static_cast<uint16_t>((reg[2] << 8) | (reg[1] >> 8));
        reg[1] = static_cast<uint16_t>((reg[1] << 8) | (reg[0] >> 8));
        reg[0] = static_cast<uint16_t>(reg[0] << 8);
        bit[0] = static_cast<uint16_t>((bit[0] >> 8) | (bit[1] << 8));
        bit[1] = static_cast<uint16_t>(bit[1] >> 8);
    }
    uint16_t root[2] = {0, 0};
    uint16_t carry = 0;
    while ((bit[0] | bit[1]) != 0) {
        // term = 2 * root + bit
        uint16_t term[2] = {root[0], root[1]};
        ShiftWordsLeft1(term, 2);
        term[0] = static_cast<uint16_t>(term[0] | bit[0]);
        term[1] = static_cast<uint16_t>(term[1] | bit[1]);
        uint16_t borrow = 0;
        const uint16_t d0 = SubBorrow(reg[2], term[0], borrow);
        const uint16_t d1 = SubBorrow(reg[3], term[1], borrow);
        if (carry != 0 || borrow == 0) {
            reg[2] = d0;
            reg[3] = d1;
            root[0] = static_cast<uint16_t>(root[0] | bit[0]);
            root[1] = static_cast<uint16_t>(root[1] | bit[1]);
        }  // else the remainder stays as it was (restored)
        ShiftWordsRight1(bit, 2);
        carry = ShiftWordsLeft1(reg, 4);
    }
    return StorePairUnsigned(WordPair{root[0], root[1]});
}

// ---- Hypotenuse ---------------------------------------------------------------

namespace {

// Adds a word pair into words [i] and [i+1] of a four-word sum, carrying up.
void AddPairAt(uint16_t* sum, int i, WordPair p) {
    uint16_t carry = 0;
    sum[i] = AddCarry(sum[i], p.lo, carry);
    sum[i + 1] = AddCarry(sum[i + 1], p.hi, carry);
    for (int k = i + 2; k < 4; ++k) sum[k] = AddCarry(sum[k], 0, carry);
}

constexpr int32_t kHypotenuseTooLong = 0x7FFFFFFF;

}  // namespace

int32_t LongHypotWide(int32_t a, int32_t b) {
    const uint64_t ma = a < 0 ? 0u - static_cast<uint32_t>(a) : static_cast<uint32_t>(a);
    const uint64_t mb = b < 0 ? 0u - static_cast<uint32_t>(b) : static_cast<uint32_t>(b);
    const uint64_t sum = ma * ma + mb * mb;  // at most 2^63
    if ((sum >> 62) != 0)
        return kHypotenuseTooLong;
    Quad q;
    memcpy(q.w, &sum, sizeof q.w);
    return static_cast<int32_t>(SQRT64(q));
}

int32_t LongHypotNarrow(int32_t a, int32_t b) {
    const WordPair ma = MagnitudePair(LoadPair(a));
    const WordPair mb = MagnitudePair(LoadPair(b));
    uint16_t sum[4] = {0, 0, 0, 0};
    const WordPair magnitudes[2] = {ma, mb};
    for (const WordPair& m : magnitudes) {
        const WordPair lowLow = MulWords(m.lo, m.lo);
        const WordPair lowHigh = MulWords(m.lo, m.hi);
        const WordPair highHigh = MulWords(m.hi, m.hi);
        AddPairAt(sum, 0, lowLow);
        AddPairAt(sum, 1, lowHigh);
        AddPairAt(sum, 1, lowHigh);
        AddPairAt(sum, 2, highHigh);
    }
    if ((sum[3] & 0xC000) != 0)
        return kHypotenuseTooLong;
    Quad q = {{sum[0], sum[1], sum[2], sum[3]}};
    return static_cast<int32_t>(SQRT64(q));
}

// ---- Exports -------------------------------------------------------------------

uint32_t SQRT64(Quad v) {
    return UseWidePath() ? Sqrt64Wide(v) : Sqrt64Narrow(v);
}

extern "C" {

int32_t LONGSQRT(int32_t x) {
    const WordPair p = LoadPair(x);
    const Quad q = {{p.lo, p.hi, 0, 0}};
    return static_cast<int32_t>(SQRT64(q));
}

Fixed FIXSQRT(Fixed x) {
    const WordPair p = LoadPair(x);
    const Quad q = {{0, p.lo, p.hi, 0}};
    return static_cast<Fixed>(SQRT64(q));
}

Frac FRACSQRT(Frac x) {
    const WordPair p = LoadPair(x);
    Quad q = {{0, 0, p.lo, p.hi}};
    // x * 2^30: x above two zero words, shifted right by 2 across the top three.
    ShiftWordsRight1(q.w + 1, 3);
    ShiftWordsRight1(q.w + 1, 3);
    return static_cast<Frac>(SQRT64(q));
}

int32_t LONGHYPOT(int32_t a, int32_t b) {
    return UseWidePath() ? LongHypotWide(a, b) : LongHypotNarrow(a, b);
}

int32_t SHORTHYPOT(int16_t a, int16_t b) {
    const uint16_t ma = static_cast<uint16_t>(a < 0 ? 0u - static_cast<uint16_t>(a) : a);
    const uint16_t mb = static_cast<uint16_t>(b < 0 ? 0u - static_cast<uint16_t>(b) : b);
    const WordPair sum = AddPairs(MulWords(ma, ma), MulWords(mb, mb));  // at most 2^31
    const Quad q = {{sum.lo, sum.hi, 0, 0}};
    return static_cast<int32_t>(SQRT64(q));
}

}  // extern "C"
