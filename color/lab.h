/* lab.h - Photo YCC to CIE 1976 L*a*b* (D65) in integer arithmetic. */
#ifndef ZUZ_COLOR_LAB_H
#define ZUZ_COLOR_LAB_H

#include <stdint.h>

#include "zuzezavu/fixmath.h"

/* The conversion record, built once per read; 16444 bytes, members in this
 * order with nothing between them. */
struct LabTables {
    Frac xyzFromRgb[9];   /* XR XG XB, YR YG YB, ZR ZG ZB (white-relative) */
    Frac greenFromC1;     /* 0.19421 */
    Frac greenFromC2;     /* 0.50937 */
    Frac lumaScale;       /* 1.402 / 255 */
    Frac chroma1Scale;    /* 1 / 111.4 */
    Frac chroma2Scale;    /* 1 / 135.64 */
    Fixed lightnessScale; /* 2.55 */
    Fixed linearTable[1024];
    Fixed labCurveTable[3072];
};
static_assert(sizeof(LabTables) == 16444, "LabTables is 16444 bytes");

void BuildLabTables(LabTables* tables);
Fixed LookupLinear(Fixed value, const LabTables* tables);
Fixed LookupLabCurve(Fixed value, const LabTables* tables);
/* Converts `count` pixels of Y, C1, C2 bytes in place to L*, a*, b* bytes. */
void ConvertYccToLab(uint8_t* pixels, uint16_t count, const LabTables* tables);

#endif
