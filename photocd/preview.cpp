// GETPREVIEW and FREEPREVIEW: a thumbnail of a Photo CD file for the host,
// without a parameter block or a state.
#include <stdint.h>
#include <string.h>

#include "photocd/pcdlib.h"
#include "plugin/module.h"

ZUZ_EXPORT HGLOBAL GETPREVIEW(const uint8_t* name) {
    PcdPreview preview = 0;

    char path[256];
    const uint8_t length = name[0];
    memcpy(path, name + 1, length);
    path[length] = '\0';

    PcdImage image = 0;
    if (PcdOpen(path, &image) != 0) {
        return 0;
    }
    // The preview size first; a library without it gives BASE/16.
    int16_t status = PcdSetResolution(image, PCD_RES_PREVIEW);
    if (status != 0) {
        status = PcdSetResolution(image, PCD_RES_BASE16TH);
    }
    if (status == 0) {
        status = PcdSetColorMode(image, PCD_PREVIEW);
    }
    if (status == 0) {
        // Its status is not looked at: the handle is returned as the
        // library left it.
        PcdMakePreview(image, 0, &preview);
    }
    PcdClose(image);
    return preview;
}

ZUZ_EXPORT int16_t FREEPREVIEW(HGLOBAL preview) {
    if (preview == 0) {
        return 0;
    }
    return PcdFreePreview(preview);
}
