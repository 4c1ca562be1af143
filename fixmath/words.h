/* words.h - the 16-bit machine of the narrow path.
 *
 * The narrow path of the library works as an 80286 would: on 16-bit words,
 * with 16 x 16 -> 32-bit multiplication, 32 / 16-bit division, additions,
 * subtractions and shifts carried across words one word at a time, and moves
 * by whole words and bytes. These helpers are its instructions; nothing in
 * them multiplies, divides or shifts a 32-bit value as a whole.
 *
 * A 32-bit value is a WordPair, its two words as they lie in memory (low word
 * first). Longer values are arrays of words, lowest first.
 */
#ifndef ZUZ_FIXMATH_WORDS_H
#define ZUZ_FIXMATH_WORDS_H

#include <stdint.h>
#include <string.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the word moves assume little-endian memory");

/* The word operations are the narrow path's instructions: always inline. */
#define FIXMATH_WORD_OP inline __attribute__((always_inline))

struct WordPair {
    uint16_t lo;
    uint16_t hi;
};

/* Loads the two words of a 32-bit value from memory. */
FIXMATH_WORD_OP WordPair LoadPair(int32_t value) {
    WordPair p;
    memcpy(&p, &value, sizeof p);
    return p;
}

/* Stores two words as one 32-bit value. */
FIXMATH_WORD_OP int32_t StorePair(WordPair p) {
    int32_t value;
    memcpy(&value, &p, sizeof value);
    return value;
}

FIXMATH_WORD_OP uint32_t StorePairUnsigned(WordPair p) {
    uint32_t value;
    memcpy(&value, &p, sizeof value);
    return value;
}

/* A little-endian word in memory. */
FIXMATH_WORD_OP uint16_t LoadWord(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

FIXMATH_WORD_OP void StoreWord(uint8_t* bytes, uint16_t word) {
    bytes[0] = static_cast<uint8_t>(word);
    bytes[1] = static_cast<uint8_t>(word >> 8);
}

/* ADD / ADC: a + b + carry; carry becomes the carry out (0 or 1). The sum of
 * two words is formed with one more bit, the carry flag. */
FIXMATH_WORD_OP uint16_t AddCarry(uint16_t a, uint16_t b, uint16_t& carry) {
    const unsigned sum = static_cast<unsigned>(a) + b + carry;
    carry = static_cast<uint16_t>(sum >> 16);
    return static_cast<uint16_t>(sum);
}

/* SUB / SBB: a - b - borrow; borrow becomes the borrow out (0 or 1). */
FIXMATH_WORD_OP uint16_t SubBorrow(uint16_t a, uint16_t b, uint16_t& borrow) {
    const unsigned difference = static_cast<unsigned>(a) - b - borrow;
    borrow = static_cast<uint16_t>(difference >> 31);  // the borrow sets every upper bit
    return static_cast<uint16_t>(difference);
}

/* MUL: 16 x 16 -> 32 bits, the product in a word pair (DX:AX). */
FIXMATH_WORD_OP WordPair MulWords(uint16_t a, uint16_t b) {
    const uint32_t product = static_cast<uint32_t>(a) * b;
    WordPair p;
    memcpy(&p, &product, sizeof p);
    return p;
}

/* DIV: the 32-bit dividend hi:lo by a 16-bit divisor; the caller makes sure
 * that hi < divisor, so that the quotient fits in a word. */
FIXMATH_WORD_OP uint16_t DivWords(WordPair dividend, uint16_t divisor, uint16_t& remainder) {
    const uint32_t n = StorePairUnsigned(dividend);
    remainder = static_cast<uint16_t>(n % divisor);
    return static_cast<uint16_t>(n / divisor);
}

/* NEG lo; NEG hi; SBB hi, 0: the two's complement of a word pair. */
FIXMATH_WORD_OP WordPair NegatePair(WordPair p) {
    WordPair r;
    r.lo = static_cast<uint16_t>(0u - p.lo);
    r.hi = static_cast<uint16_t>(0u - p.hi - (p.lo != 0 ? 1u : 0u));
    return r;
}

/* ADD lo; ADC hi. */
FIXMATH_WORD_OP WordPair AddPairs(WordPair a, WordPair b) {
    uint16_t carry = 0;
    WordPair r;
    r.lo = AddCarry(a.lo, b.lo, carry);
    r.hi = AddCarry(a.hi, b.hi, carry);
    return r;
}

/* SUB lo; SBB hi. */
FIXMATH_WORD_OP WordPair SubPairs(WordPair a, WordPair b) {
    uint16_t borrow = 0;
    WordPair r;
    r.lo = SubBorrow(a.lo, b.lo, borrow);
    r.hi = SubBorrow(a.hi, b.hi, borrow);
    return r;
}

FIXMATH_WORD_OP bool IsNegativePair(WordPair p) {
    return (p.hi & 0x8000) != 0;
}

/* CWD-style sign word of a pair: 0xFFFF when negative, 0 otherwise. */
FIXMATH_WORD_OP uint16_t SignWord(WordPair p) {
    return static_cast<uint16_t>(0u - (p.hi >> 15));
}

/* Negates the pair when mask is 0xFFFF, leaves it when mask is 0: XOR with
 * the mask, then subtract the mask (add one), carried across the words. */
FIXMATH_WORD_OP WordPair NegatePairIf(WordPair p, uint16_t mask) {
    uint16_t borrow = 0;
    WordPair r;
    r.lo = SubBorrow(static_cast<uint16_t>(p.lo ^ mask), mask, borrow);
    r.hi = SubBorrow(static_cast<uint16_t>(p.hi ^ mask), mask, borrow);
    return r;
}

/* Magnitude of a signed word pair, as unsigned (0x80000000 stays 2^31). */
FIXMATH_WORD_OP WordPair MagnitudePair(WordPair p) {
    return NegatePairIf(p, SignWord(p));
}

/* Unsigned comparison a < b of two word pairs. */
FIXMATH_WORD_OP bool PairBelow(WordPair a, WordPair b) {
    return a.hi < b.hi || (a.hi == b.hi && a.lo < b.lo);
}

/* The number of leading zero bits of a word (16 for 0): the bit scan. */
FIXMATH_WORD_OP uint16_t LeadingZeros16(uint16_t w) {
    return static_cast<uint16_t>(w == 0 ? 16 : __builtin_clz(w) - 16);
}

/* SHL lo, 1; RCL hi, 1 across n words (lowest first); returns the bit that
 * falls out at the top. */
FIXMATH_WORD_OP uint16_t ShiftWordsLeft1(uint16_t* words, int n) {
    uint16_t in = 0;
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        const uint16_t out = static_cast<uint16_t>(words[i] >> 15);
        words[i] = static_cast<uint16_t>((words[i] << 1) | in);
        in = out;
    }
    return in;
}

/* SHR hi, 1; RCR lo, 1 across n words (lowest first), zero in at the top. */
FIXMATH_WORD_OP void ShiftWordsRight1(uint16_t* words, int n) {
    uint16_t in = 0;
#pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i) {
        const uint16_t out = static_cast<uint16_t>(words[i] & 1);
        words[i] = static_cast<uint16_t>((words[i] >> 1) | (in << 15));
        in = out;
    }
}

#endif /* ZUZ_FIXMATH_WORDS_H */
