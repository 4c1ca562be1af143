// colour.h - Photo YCC to gray and RGB, the formulas of the reader.
//
//   R = 1.3584 Y + 1.8215 (C2 - 137)
//   G = 1.3584 Y - 0.4302726 (C1 - 156) - 0.9271435 (C2 - 137)
//   B = 1.3584 Y + 2.2179 (C1 - 156)
//   gray = 1.3584 Y
//
// each clipped to 0-255. The writer inverts the same factors.
#ifndef PCDLIB_SRC_COLOUR_H
#define PCDLIB_SRC_COLOUR_H

#include <cstdint>

#include "bytes.h"
#include "format.h"

namespace pcd {

constexpr double kLumaFactor = 1.3584;
constexpr double kC2ToRed = 1.8215;
constexpr double kC1ToGreen = 0.4302726;
constexpr double kC2ToGreen = 0.9271435;
constexpr double kC1ToBlue = 2.2179;

// In 16.16 fixed point every factor f is Fix(f) = round(f * 65536):
//   Fix(1.3584)    =  89024   (89024.1)
//   Fix(1.8215)    = 119374   (119373.8)
//   Fix(0.4302726) =  28198   (28198.3)
//   Fix(0.9271435) =  60761   (60761.2)
//   Fix(2.2179)    = 145352   (145352.3)
// Half a unit added to the luma term rounds each sum before the shift; the
// largest sum, 89024 * 255 + 145352 * 99 + 32768, fits 32 bits easily.
constexpr int kFixBits = 16;
constexpr int32_t Fix(double f) {
    return static_cast<int32_t>(f * (1 << kFixBits) + 0.5);
}
constexpr int32_t kFixLuma = Fix(kLumaFactor);
constexpr int32_t kFixC2ToRed = Fix(kC2ToRed);
constexpr int32_t kFixC1ToGreen = Fix(kC1ToGreen);
constexpr int32_t kFixC2ToGreen = Fix(kC2ToGreen);
constexpr int32_t kFixC1ToBlue = Fix(kC1ToBlue);
constexpr int32_t kFixHalf = 1 << (kFixBits - 1);
static_assert(kFixLuma == 89024 && kFixC2ToRed == 119374 && kFixC1ToGreen == 28198 &&
                  kFixC2ToGreen == 60761 && kFixC1ToBlue == 145352,
              "the factors every decode has used");

struct Rgb {
    uint8_t r, g, b;
};

inline int32_t LumaTerm(int y) {
    return kFixLuma * y + kFixHalf;
}
inline uint8_t FromFix(int32_t v) {
    return Clamp255(v >> kFixBits);
}

inline uint8_t YccToGray(int y) {
    return FromFix(LumaTerm(y));
}

inline Rgb YccToRgb(int y, int c1, int c2) {
    const int32_t k = LumaTerm(y);
    const int32_t u = c1 - kNeutralC1, v = c2 - kNeutralC2;
    return Rgb{FromFix(k + kFixC2ToRed * v), FromFix(k - kFixC1ToGreen * u - kFixC2ToGreen * v),
               FromFix(k + kFixC1ToBlue * u)};
}

}  // namespace pcd

#endif
