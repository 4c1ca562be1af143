/* lab_convert.cpp - Photo YCC pixels to 8-bit L*a*b*, in place. */
#include <stdint.h>

#include "color/lab.h"
#include "color/lab_kernels.h"

namespace {

inline uint8_t ToByte(int32_t value) {
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

}  // namespace

void ConvertYccToLabScalar(uint8_t* pixels, uint32_t count, const LabTables* tables) {
    const Frac* m = tables->xyzFromRgb;
    for (uint32_t n = 0; n < count; ++n, pixels += 3) {
        /* Decode: an 8-bit value scaled by 2^18 times a Frac is a Fixed in
         * the upper half of the 64-bit product. */
        const Fixed luma = MulFloor(pixels[0], tables->lumaScale, 14);
        const Fixed c1 = MulFloor(pixels[1] - 156, tables->chroma1Scale, 14);
        const Fixed c2 = MulFloor(pixels[2] - 137, tables->chroma2Scale, 14);

        const Fixed red = WrapAdd(luma, c2);
        const Fixed green = WrapSub(luma, WrapAdd(MulFloor(c1, tables->greenFromC1, 30),
                                                  MulFloor(c2, tables->greenFromC2, 30)));
        const Fixed blue = WrapAdd(luma, c1);

        const Fixed r = LinearOf(red, tables);
        const Fixed g = LinearOf(green, tables);
        const Fixed b = LinearOf(blue, tables);

        const Fixed x =
            WrapAdd(WrapAdd(MulFloor(r, m[0], 30), MulFloor(g, m[1], 30)), MulFloor(b, m[2], 30));
        const Fixed y =
            WrapAdd(WrapAdd(MulFloor(r, m[3], 30), MulFloor(g, m[4], 30)), MulFloor(b, m[5], 30));
        const Fixed z =
            WrapAdd(WrapAdd(MulFloor(r, m[6], 30), MulFloor(g, m[7], 30)), MulFloor(b, m[8], 30));

        const Fixed fx = LabCurveOf(x, tables);
        const Fixed fy = LabCurveOf(y, tables);
        const Fixed fz = LabCurveOf(z, tables);

        /* 116 fY - 16.0 times 2.55, to the nearest integer with halves up. */
        const int32_t t = WrapSub(WrapMul(fy, 116), 1048576);
        const int32_t lightness = static_cast<int32_t>(
            (static_cast<int64_t>(t) * tables->lightnessScale + (int64_t{1} << 31)) >> 32);
        /* 0x808000 is 128.5: the offset and the half for rounding. */
        const int32_t a = WrapAdd(WrapMul(WrapSub(fx, fy), 500), 0x808000) >> 16;
        const int32_t bb = WrapAdd(WrapMul(WrapSub(fy, fz), 200), 0x808000) >> 16;

        pixels[0] = ToByte(lightness);
        pixels[1] = ToByte(a);
        pixels[2] = ToByte(bb);
    }
}

void ConvertYccToLab(uint8_t* pixels, uint16_t count, const LabTables* tables) {
    if (LabVectorKernelAvailable()) {
        ConvertYccToLabVector(pixels, count, tables);
    } else {
        ConvertYccToLabScalar(pixels, count, tables);
    }
}
