// Sine, cosine and arctangent in the library's angle scale (pi/4 is 51472
// units of 2^-16), by short polynomials through FRACMUL, FRACDIV and
// FRACSQRT (FRACMUL inlined as FracMul); everything else here is 16-bit word
// arithmetic.
#include "fixmath/fixmath_internal.h"
#include "fixmath/words.h"

namespace {

constexpr uint16_t kQuarterTurnDivisor = 0xC910;  // pi/4 in the angle scale
constexpr WordPair kHalfPi = {0x9220, 0x0001};    // 102944
constexpr WordPair kPi = {0x2440, 0x0003};        // 205888
constexpr uint32_t kTanPiOver8 = 0x1A82799A;      // sqrt(2) - 1
constexpr Frac kArctangentGain = 0x40000BE5;      // 1 / k
constexpr WordPair kFracOne = {0x0000, 0x4000};

// Taylor coefficients, highest power first, in t (half the reduced angle).
constexpr Frac kSine[5] = {0x00171DBD, static_cast<Frac>(0xFE5FE81C), 0x11110135,
                           static_cast<Frac>(0xAAAADA3E), 0x7FFFE836};
constexpr Frac kCosine[6] = {static_cast<Frac>(0xFFFB6075), 0x006805E6,
                             static_cast<Frac>(0xFA4FAB52), 0x2AAA8AF3,
                             static_cast<Frac>(0x80002F94), 0x40000000};
constexpr Frac kArctangent[5] = {0x071C71C7, static_cast<Frac>(0xF6DB6DB7), 0x0CCCCCCD,
                                 static_cast<Frac>(0xEAAAAAAB), 0x40000000};

Frac AddFrac(Frac a, Frac b) {
    return StorePair(AddPairs(LoadPair(a), LoadPair(b)));
}

// Horner's scheme in the square of the variable: acc = acc * square + next.
Frac Polynomial(const Frac* coefficients, int count, Frac square) {
    Frac acc = coefficients[0];
#pragma GCC unroll 8
    for (int i = 1; i < count; ++i) acc = AddFrac(FracMul(acc, square), coefficients[i]);
    return acc;
}

// The body of FRACSIN and FRACCOS; offset is the octant added to the angle's.
Frac SineOfOctant(Fixed x, uint16_t offset) {
    const WordPair a = MagnitudePair(LoadPair(x));  // at most 2^31: a.hi < 51472
    uint16_t r;
    const uint16_t q = DivWords(a, kQuarterTurnDivisor, r);
    const uint16_t octant = static_cast<uint16_t>((q + offset) & 7);
    if ((octant & 1) != 0)
        r = static_cast<uint16_t>(kQuarterTurnDivisor - r);
    // t = r * 2^13, half the reduced angle as a Frac (at most pi/8).
    const Frac t =
        StorePair(WordPair{static_cast<uint16_t>(r << 13), static_cast<uint16_t>(r >> 3)});
    const Frac t2 = FracMul(t, t);
    Frac acc;
    if (((octant + 1) & 2) != 0) {  // octants 1, 2, 5, 6
        acc = Polynomial(kCosine, 6, t2);
    } else {  // octants 0, 3, 4, 7
        acc = FracMul(Polynomial(kSine, 5, t2), t);
    }
    if ((octant & 4) != 0)
        acc = StorePair(NegatePair(LoadPair(acc)));
    return acc;
}

}  // namespace

extern "C" {

Frac FRACSIN(Fixed x) {
    return SineOfOctant(x, IsNegativePair(LoadPair(x)) ? 4 : 0);
}

Frac FRACCOS(Fixed x) {
    return SineOfOctant(x, 2);
}

Fixed FIXATAN2(int32_t x, int32_t y) {
    const WordPair px = LoadPair(x);
    const WordPair py = LoadPair(y);
    // Four two-way choices in one word; exactly one bit survives the masks.
    uint16_t choice = IsNegativePair(py) ? 0xFF00 : 0x00FF;
    choice = static_cast<uint16_t>(choice & (IsNegativePair(px) ? 0xF00F : 0x0FF0));
    const WordPair mx = MagnitudePair(px);
    const WordPair my = MagnitudePair(py);
    const bool swapped = PairBelow(mx, my);
    const WordPair smaller = swapped ? mx : my;
    const WordPair larger = swapped ? my : mx;
    choice = static_cast<uint16_t>(choice & (swapped ? 0x3C3C : 0xC3C3));

    Frac q;
    if (larger.hi == 0x8000 && larger.lo == 0) {
        // A magnitude of 2^31, which FRACDIV would read as negative.
        uint16_t w[2] = {smaller.lo, smaller.hi};
        ShiftWordsRight1(w, 2);
        q = StorePair(WordPair{w[0], w[1]});
    } else {
        q = FRACDIV(StorePair(smaller), StorePair(larger));  // 0 / 0 saturates
    }

    // Half-angle step: tan(a/2) = (sqrt(1 + q^2) - 1) / q keeps q <= tan(pi/8).
    const WordPair threshold = LoadPair(static_cast<int32_t>(kTanPiOver8));
    const bool halved = PairBelow(threshold, LoadPair(q));
    if (halved) {
        const Frac s = StorePair(AddPairs(LoadPair(FracMul(q, q)), kFracOne));
        const Frac root = FRACSQRT(s);
        q = FRACDIV(StorePair(SubPairs(LoadPair(root), kFracOne)), q);
    }
    choice = static_cast<uint16_t>(choice & (halved ? 0x6666 : 0x9999));

    const Frac q2 = FracMul(q, q);
    Frac acc = FracMul(Polynomial(kArctangent, 5, q2), q);
    acc = FracMul(acc, kArctangentGain);
    if ((choice & 0x9999) == 0)
        acc = AddFrac(acc, acc);

    // Bits 14 to 29 of acc: the first-octant angle, 0 to 51472 units.
    const WordPair pa = LoadPair(acc);
    WordPair r = {static_cast<uint16_t>((pa.hi << 2) | (pa.lo >> 14)), 0};
    if ((choice & 0xC3C3) == 0)
        r = SubPairs(kHalfPi, r);
    if ((choice & 0x0FF0) == 0)
        r = SubPairs(kPi, r);
    if ((choice & 0x00FF) == 0)
        r = NegatePair(r);
    return StorePair(r);
}

}  // extern "C"
