/* dialog_ids.h - the numbers of the two dialog templates of zuzezavu.rc and
 * of their controls, as the dialog procedures and the tests name them. */
#ifndef ZUZ_UI_DIALOG_IDS_H
#define ZUZ_UI_DIALOG_IDS_H

#include <stdint.h>

/* Dialog template resource numbers. */
enum : int16_t { DLG_ABOUT = 16000, DLG_OPTIONS = 16001 };

/* Controls of the options dialog (DLG_OPTIONS). OK and Cancel are IDOK and
 * IDCANCEL; the group boxes and the notice's caption have no number. */
enum : int16_t {
    ID_NO_CONTROL = -1,
    /* The colour group. */
    ID_GRAYSCALE = 100,
    ID_RGB = 101,
    ID_LAB = 102,
    /* The resolution group: one button per resolution code 1..5. */
    ID_RES_BASE16TH = 111,
    ID_RES_BASE4TH = 112,
    ID_RES_BASE = 113,
    ID_RES_4BASE = 114,
    ID_RES_16BASE = 115,
    /* The copyright notice. */
    ID_COPYRIGHT = 120,
    /* The size label beside each resolution button. */
    ID_SIZE_BASE16TH = 121,
    ID_SIZE_BASE4TH = 122,
    ID_SIZE_BASE = 123,
    ID_SIZE_4BASE = 124,
    ID_SIZE_16BASE = 125
};

/* The button and the size label of resolution code r (1..5). */
constexpr int16_t ResolutionButton(int16_t r) {
    return static_cast<int16_t>(ID_RES_BASE16TH - 1 + r);
}
constexpr int16_t SizeLabel(int16_t r) {
    return static_cast<int16_t>(ID_SIZE_BASE16TH - 1 + r);
}

/* Controls of the About box (DLG_ABOUT): the library version text; the
 * other texts have no number. */
enum : int16_t { ID_TOOLBOX_VERSION = 130 };

#endif
