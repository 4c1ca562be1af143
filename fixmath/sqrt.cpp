// Square roots and hypotenuse: five routines that scale their argument into
// one 64-bit radicand for the square-root core SQRT64.
#include <string.h>

#include "fixmath/fixmath_internal.h"
#include "fixmath/words.h"

// ---- SQRT64 ------------------------------------------------------------------
//
// Restoring shift-and-subtract square root, one result bit per step from
// bit 30 down. Before the step for trial bit b = 2^j the working remainder
// holds floor((v - root^2) / b), where root holds the result bits above j:
// the remainder of the radicand's bits read so far, with the unread bits
// below it. The step subtracts 2 * root + b, the term for the trial bit at
// the remainder's scale; when that borrows the remainder is restored (kept)
// and the bit is 0, otherwise the bit is 1. The remainder then moves left one
// bit, taking in radicand bit j - 1, and the trial bit moves right one bit.
// The last step, at b = 1, decides the lowest bit. For v below 2^62 the
// remainder needs at most 33 bits and root stays below 2^31.
//
// Leading zeros are skipped first: each zero byte (wide path) or word (narrow
// path) at the top of 4v stands for 4 (8) result bits that are 0, so the
// work starts 4 (8) steps later, with the remainder v >> j of an empty root.
// The steps are written out in full, and the skip enters them part way.

namespace {

// The wide path keeps the working register (remainder and unread radicand
// bits) in one 64-bit register, two 32-bit words: (v - root^2) << (31 - j),
// so that the remainder, at most 33 bits, stands from bit 31 up and the
// unread bits below it; and root << 32 beside it. A step compares with and
// subtracts the term (2 * root + b) << 31; the shift left by one then takes
// in the next radicand bit by itself.
#if defined(__x86_64__)
// Two conditional moves, so that no branch depends on the data.
#define SQRT_WIDE_SUBTRACT(j)                                                                    \
    {                                                                                            \
        uint64_t term, withBit, difference;                                                      \
        __asm__(                                                                                 \
            "lea (%[scaledRoot],%[termBit]), %[term]\n\t"                                        \
            "lea (%[scaledRoot],%[rootBit]), %[withBit]\n\t"                                     \
            "mov %[reg], %[difference]\n\t"                                                      \
            "sub %[term], %[difference]\n\t"                                                     \
            "cmovae %[difference], %[reg]\n\t"                                                   \
            "cmovae %[withBit], %[scaledRoot]"                                                   \
            : [reg] "+r"(reg), [scaledRoot] "+r"(scaledRoot), [term] "=&r"(term),                \
              [withBit] "=&r"(withBit), [difference] "=&r"(difference)                           \
            : [termBit] "r"(uint64_t{1} << ((j) + 31)), [rootBit] "r"(uint64_t{1} << ((j) + 32)) \
            : "cc");                                                                             \
    }
#else
#define SQRT_WIDE_SUBTRACT(j)                                           \
    {                                                                   \
        const uint64_t term = scaledRoot + (uint64_t{1} << ((j) + 31)); \
        const uint64_t take = 0u - static_cast<uint64_t>(reg >= term);  \
        reg -= term & take;                                             \
        scaledRoot += (uint64_t{1} << ((j) + 32)) & take;               \
    }
#endif

#define SQRT_WIDE_STEP(j) \
    SQRT_WIDE_SUBTRACT(j) \
    if ((j) > 0)          \
        reg += reg;

#define SQRT_WIDE_FOUR_STEPS(j) \
    SQRT_WIDE_STEP(j) SQRT_WIDE_STEP((j)-1) SQRT_WIDE_STEP((j)-2) SQRT_WIDE_STEP((j)-3)

}  // namespace

uint32_t Sqrt64Wide(Quad v) {
    uint64_t value;
    memcpy(&value, v.w, sizeof value);
    if (value == 0)
        return 0;
    // Zero bytes at the top of 4v, at most 7 for a radicand other than 0.
    uint64_t probe = value << 2;
    int zeroBytes = 0;
    while (zeroBytes < 7 && (probe >> 56) == 0) {
        probe <<= 8;
        ++zeroBytes;
    }
    // The first step is at j = 30 - 4 * zeroBytes: the register is v << (31 - j).
    uint64_t reg = value << (1 + 4 * zeroBytes);
    uint64_t scaledRoot = 0;
    switch (zeroBytes) {
        case 0:
            SQRT_WIDE_FOUR_STEPS(30)
            [[fallthrough]];
        case 1:
            SQRT_WIDE_FOUR_STEPS(26)
            [[fallthrough]];
        case 2:
            SQRT_WIDE_FOUR_STEPS(22)
            [[fallthrough]];
        case 3:
            SQRT_WIDE_FOUR_STEPS(18)
            [[fallthrough]];
        case 4:
            SQRT_WIDE_FOUR_STEPS(14)
            [[fallthrough]];
        case 5:
            SQRT_WIDE_FOUR_STEPS(10)
            [[fallthrough]];
        case 6:
            SQRT_WIDE_FOUR_STEPS(6)
            [[fallthrough]];
        default:
            SQRT_WIDE_STEP(2)
            SQRT_WIDE_STEP(1)
            SQRT_WIDE_STEP(0)
    }
    return static_cast<uint32_t>(scaledRoot >> 32);
}

// The narrow path: the radicand in four 16-bit words, the remainder in two
// words and a carry word, the trial bit and the running value in word pairs;
// every operation is on 16-bit words, carries and borrows passed by hand.
namespace {

#define SQRT_NARROW_STEP(j)                                                                        \
    {                                                                                              \
        /* term = 2 * root + 2^j: the doubled root with the trial bit in */                        \
        const uint16_t termLo = static_cast<uint16_t>(twiceLo | ((j) < 16 ? 1u << ((j)&15) : 0u)); \
        const uint16_t termHi =                                                                    \
            static_cast<uint16_t>(twiceHi | ((j) >= 16 ? 1u << ((j)&15) : 0u));                    \
        uint16_t borrow = 0;                                                                       \
        const uint16_t differenceLo = SubBorrow(remLo, termLo, borrow);                            \
        const uint16_t differenceHi = SubBorrow(remHi, termHi, borrow);                            \
        /* 0xFFFF when the term fits: no borrow, or a bit carried out before */                    \
        const uint16_t take = static_cast<uint16_t>((borrow & (carry ^ 1)) - 1);                   \
        remLo = static_cast<uint16_t>(remLo ^ ((remLo ^ differenceLo) & take));                    \
        remHi = static_cast<uint16_t>(remHi ^ ((remHi ^ differenceHi) & take));                    \
        /* the result bit j is bit j + 1 of the doubled root */                                    \
        if ((j) + 1 >= 16) {                                                                       \
            twiceHi = static_cast<uint16_t>(twiceHi | (take & (1u << (((j) + 1) & 15))));          \
        } else {                                                                                   \
            twiceLo = static_cast<uint16_t>(twiceLo | (take & (1u << (((j) + 1) & 15))));          \
        }                                                                                          \
        if ((j) > 0) {                                                                             \
            /* shift the remainder left, taking in radicand bit j - 1 */                           \
            constexpr int next = (j) > 0 ? (j)-1 : 0;                                              \
            carry = static_cast<uint16_t>(remHi >> 15);                                            \
            remHi = static_cast<uint16_t>((remHi << 1) | (remLo >> 15));                           \
            remLo = static_cast<uint16_t>((remLo << 1) | ((v.w[next >> 4] >> (next & 15)) & 1));   \
        }                                                                                          \
    }

#define SQRT_NARROW_EIGHT_STEPS(j) \
    SQRT_NARROW_STEP(j)            \
    SQRT_NARROW_STEP((j)-1)        \
    SQRT_NARROW_STEP((j)-2)        \
    SQRT_NARROW_STEP((j)-3)        \
    SQRT_NARROW_STEP((j)-4) SQRT_NARROW_STEP((j)-5) SQRT_NARROW_STEP((j)-6) SQRT_NARROW_STEP((j)-7)

// The remainder v >> first (first = 30, 22, 14 or 6) of an empty root, at
// most 33 bits: two words and a carry word, by word and bit moves.
FIXMATH_WORD_OP void FirstRemainder(const Quad& v, int zeroWords, uint16_t& carry, uint16_t& remHi,
                                    uint16_t& remLo) {
    // 4v has zeroWords zero words at the top, so v >> first is v's words
    // from index (first >> 4) up, shifted right by first & 15.
    const int first = 30 - 8 * zeroWords;
    const int word = first >> 4;
    const int bits = first & 15;
    const uint16_t w0 = v.w[word];
    const uint16_t w1 = word + 1 < 4 ? v.w[word + 1] : 0;
    const uint16_t w2 = word + 2 < 4 ? v.w[word + 2] : 0;
    remLo = static_cast<uint16_t>((w0 >> bits) | (bits != 0 ? w1 << (16 - bits) : 0));
    remHi = static_cast<uint16_t>((w1 >> bits) | (bits != 0 ? w2 << (16 - bits) : 0));
    carry = static_cast<uint16_t>((bits != 0 ? w2 >> bits : w2) & 1);
}

}  // namespace

uint32_t Sqrt64Narrow(Quad v) {
    if ((v.w[0] | v.w[1] | v.w[2] | v.w[3]) == 0)
        return 0;
    // 4v in words, to count its zero words from the top.
    uint16_t probe[4] = {v.w[0], v.w[1], v.w[2], v.w[3]};
    ShiftWordsLeft1(probe, 4);
    ShiftWordsLeft1(probe, 4);
    int zeroWords = 0;
    while (zeroWords < 3 && probe[3 - zeroWords] == 0) ++zeroWords;
    uint16_t carry, remHi, remLo;
    FirstRemainder(v, zeroWords, carry, remHi, remLo);
    uint16_t twiceHi = 0, twiceLo = 0;  // 2 * root, a word pair
    switch (zeroWords) {
        case 0:
            SQRT_NARROW_EIGHT_STEPS(30)
            [[fallthrough]];
        case 1:
            SQRT_NARROW_EIGHT_STEPS(22)
            [[fallthrough]];
        case 2:
            SQRT_NARROW_EIGHT_STEPS(14)
            [[fallthrough]];
        default:
            SQRT_NARROW_STEP(6)
            SQRT_NARROW_STEP(5)
            SQRT_NARROW_STEP(4)
            SQRT_NARROW_STEP(3)
            SQRT_NARROW_STEP(2)
            SQRT_NARROW_STEP(1)
            SQRT_NARROW_STEP(0)
    }
    // root = the doubled root shifted right by one across the pair.
    const WordPair root = {static_cast<uint16_t>((twiceLo >> 1) | (twiceHi << 15)),
                           static_cast<uint16_t>(twiceHi >> 1)};
    return StorePairUnsigned(root);
}

// ---- Hypotenuse ---------------------------------------------------------------

namespace {

// Adds a word pair into words [i] and [i+1] of a four-word sum, carrying up.
FIXMATH_WORD_OP void AddPairAt(uint16_t* sum, int i, WordPair p) {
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
    return static_cast<int32_t>(Sqrt64Wide(q));  // SQRT64 on this path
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
    const Quad q = {{sum[0], sum[1], sum[2], sum[3]}};
    return static_cast<int32_t>(Sqrt64Narrow(q));  // SQRT64 on this path
}

// ---- Exports -------------------------------------------------------------------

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
    // x * 2^30: x above two zero words, shifted right by 2 across the top three.
    const Quad q = {{0, static_cast<uint16_t>(p.lo << 14),
                     static_cast<uint16_t>((p.lo >> 2) | (p.hi << 14)),
                     static_cast<uint16_t>(p.hi >> 2)}};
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
