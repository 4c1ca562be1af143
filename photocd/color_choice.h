/* color_choice.h - the user's colour choice (ReadOptions.colorChoice) and
 * what it means for the read. */
#ifndef ZUZ_PHOTOCD_COLOR_CHOICE_H
#define ZUZ_PHOTOCD_COLOR_CHOICE_H

#include <stdint.h>

#include "photocd/pcdlib.h"
#include "zuzezavu/host_block.h"

/* A choice goes to the access library as its colour code, unchanged. */
static_assert(int{CHOICE_GRAY} == int{PCD_GRAY}, "gray is the library's gray");
static_assert(int{CHOICE_LAB} == int{PCD_YCC}, "Lab is read as the library's Photo YCC");
static_assert(int{CHOICE_RGB} == int{PCD_RGB}, "RGB is the library's RGB");

/* The colour mode a choice delivers: MODE_GRAY, MODE_LAB, and MODE_RGB for
 * CHOICE_RGB and any code that is none of the three. */
inline int16_t ColorModeOfChoice(int16_t colorChoice) {
    switch (colorChoice) {
        case CHOICE_GRAY:
            return MODE_GRAY;
        case CHOICE_LAB:
            return MODE_LAB;
        default:
            return MODE_RGB;
    }
}

#endif
