/* lab_tables.cpp - the conversion record: matrix, scale factors and the two
 * lookup tables, computed in double precision once per read. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "color/lab.h"
#include "color/lab_kernels.h"

namespace {

/* Extended is the double's bit pattern in little-endian byte order. */
Extended ToExtended(double value) {
    uint64_t bits;
    memcpy(&bits, &value, sizeof bits);
    Extended x;
    for (int i = 0; i < 8; ++i) x.bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
    return x;
}

double FromExtended(Extended x) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(x.bytes[i]) << (8 * i);
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

/* BT.709 primaries and the D65 white, to white-relative tristimulus values. */
void BuildMatrix(Frac* out) {
    const double xw = 0.3127, yw = 0.329;
    const double xr = 0.64, yr = 0.33;
    const double xg = 0.3, yg = 0.6;
    const double xb = 0.15, yb = 0.06;

    const double d = ((xg - xb) * yr - (xr - xb) * yg + (xr - xg) * yb) * yw;
    const double lumR = yr * ((xw - xg) * yb - (xw - xb) * yg + (xg - xb) * yw) / d;
    const double lumG = -yg * ((xw - xr) * yb - (xw - xb) * yr + (xr - xb) * yw) / d;
    const double lumB = yb * ((xw - xr) * yg - (xw - xg) * yr + (xr - xg) * yw) / d;

    const double x[3] = {lumR * xr / yr, lumG * xg / yg, lumB * xb / yb};
    const double y[3] = {lumR, lumG, lumB};
    const double z[3] = {lumR * ((1 - xr) / yr - 1), lumG * ((1 - xg) / yg - 1),
                         lumB * ((1 - xb) / yb - 1)};

    const double whiteX = x[0] + x[1] + x[2];
    const double whiteY = y[0] + y[1] + y[2];
    const double whiteZ = z[0] + z[1] + z[2];

    for (int i = 0; i < 3; ++i) {
        out[i] = X2FRAC(ToExtended(x[i] / whiteX));
        out[3 + i] = X2FRAC(ToExtended(y[i] / whiteY));
        out[6 + i] = X2FRAC(ToExtended(z[i] / whiteZ));
    }
}

}  // namespace

void BuildLabTables(LabTables* tables) {
    BuildMatrix(tables->xyzFromRgb);

    tables->greenFromC1 = X2FRAC(ToExtended(0.19421));
    tables->greenFromC2 = X2FRAC(ToExtended(0.50937));
    tables->lumaScale = X2FRAC(ToExtended(1.402 / 255));
    tables->chroma1Scale = X2FRAC(ToExtended(1 / 111.4));
    tables->chroma2Scale = X2FRAC(ToExtended(1 / 135.64));
    tables->lightnessScale = X2FIX(ToExtended(2.55));

    /* Inverse of the encoding's transfer function, encoded value i / 256. */
    for (int32_t i = 0; i < 1024; ++i) {
        const double x = FromExtended(FIX2X(i * 256));
        double v;
        if (x > 0.081) {
            v = pow((x + 0.0993) * 0.9096697898662786, 2.22222);
        } else {
            v = x * 0.2222222222222222;
        }
        tables->linearTable[i] = X2FIX(ToExtended(v));
    }

    /* The L*a*b* function of the white-relative value i / 512. */
    for (int32_t i = 0; i < 3072; ++i) {
        const double t = FromExtended(FIX2X(i * 128));
        double v;
        if (t > 0.008856451679) {
            v = pow(t, 0.33333);
        } else {
            v = t * 7.787 + 0.13793;
        }
        tables->labCurveTable[i] = X2FIX(ToExtended(v));
    }
}

Fixed LookupLinear(Fixed value, const LabTables* tables) {
    return LinearOf(value, tables);
}

Fixed LookupLabCurve(Fixed value, const LabTables* tables) {
    return LabCurveOf(value, tables);
}
