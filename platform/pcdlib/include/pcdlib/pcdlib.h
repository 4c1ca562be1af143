/* pcdlib.h - the Photo CD access library (libPCDLIB).
 *
 * Opens Photo CD IMAGE PAC files and delivers their pixels at any of the
 * five resolutions, in gray, raw Photo YCC, RGB or as a preview bitmap.
 * All operations have C linkage and return a 16-bit status: 0 on success,
 * otherwise one of the PCD_ERR_* codes below.
 *
 * Ordinals (as the library's import table numbers them) are given with each
 * operation.
 */
#ifndef PCDLIB_PCDLIB_H
#define PCDLIB_PCDLIB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PCDLIB_API __attribute__((visibility("default")))

/* Handle of an open image; 0 = none. */
typedef uint16_t PcdImage;
/* Handle of a preview: a win16 global memory handle (GlobalLock it). */
typedef uint16_t PcdPreview;

/* Statuses. */
enum {
    PCD_OK = 0,
    PCD_ERR_OPEN = 3000,      /* the file cannot be opened or read at all */
    PCD_ERR_FORMAT = 3001,    /* not a Photo CD image file */
    PCD_ERR_ARGUMENT = 3002,  /* bad handle, resolution, colour code or rectangle */
    PCD_ERR_TRUNCATED = 3003, /* the file ends before the data it announces */
    PCD_ERR_CORRUPT = 3004,   /* corrupt coded data (Huffman tables or streams) */
    PCD_ERR_MEMORY = 3005,    /* out of memory */
    PCD_ERR_ABORTED = 3006    /* the abort procedure asked to stop */
};

/* Colour codes. */
enum { PCD_GRAY = 0, PCD_YCC = 1, PCD_RGB = 2, PCD_PREVIEW = 3 };
/* Resolution codes; 0 asks for the preview size (BASE/16). */
enum {
    PCD_RES_PREVIEW = 0,
    PCD_RES_BASE16TH = 1, /* 192 x 128 stored (BASE/16) */
    PCD_RES_BASE4TH = 2,  /* 384 x 256 (BASE/4) */
    PCD_RES_BASE = 3,     /* 768 x 512 (BASE) */
    PCD_RES_4BASE = 4,    /* 1536 x 1024 (BASE*4) */
    PCD_RES_16BASE = 5    /* 3072 x 2048 (BASE*16) */
};

/* A rectangle in the library's image coordinates; right and bottom are
 * exclusive. */
typedef struct PcdRect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
} PcdRect;

/* Asked between rows of a read; non-zero stops it with PCD_ERR_ABORTED. */
typedef int16_t (*PcdAbortProc)(void* userData);
/* Told rows done out of the rows of the rectangle being read. */
typedef void (*PcdProgressProc)(int16_t done, int16_t total, void* userData);

/* Size of the record PcdGetImageInfo fills. */
#define PCD_IMAGE_INFO_SIZE 356
#define PCD_INFO_COPYRIGHT_FLAG 324 /* 1 when copyright information is given */
#define PCD_INFO_COPYRIGHT_TEXT 325 /* its zero-terminated text, <= 30 chars */

/* 5 */ PCDLIB_API int16_t PcdOpen(const char* name, PcdImage* image);
/* 6 */ PCDLIB_API int16_t PcdClose(PcdImage image);
/* 93 */ PCDLIB_API int16_t PcdSetMemoryLimit(int32_t bytes);
/* 92 */ PCDLIB_API int16_t PcdGetMemoryUsed(int32_t* bytes);
/* 30 */ PCDLIB_API int16_t PcdSetColorMode(PcdImage image, int16_t code);
/* 29 */ PCDLIB_API int16_t PcdGetColorMode(PcdImage image, int16_t* code);
/* 28 */ PCDLIB_API int16_t PcdSetResolution(PcdImage image, int16_t code);
/* 27 */ PCDLIB_API int16_t PcdGetResolution(PcdImage image, int16_t* code);
/* 14 */ PCDLIB_API int16_t PcdGetResolutions(PcdImage image, uint32_t* mask, uint16_t* count);
/* 79 */ PCDLIB_API int16_t PcdGetOrientation(PcdImage image, uint16_t* orientation);
/* 7 */ PCDLIB_API int16_t PcdResetOption(PcdImage image, int16_t option);
/* 16 */ PCDLIB_API int16_t PcdGetBounds(PcdImage image, PcdRect* bounds);
/* 17 */ PCDLIB_API int16_t PcdSetOutputLayout(PcdImage image, int32_t componentStep,
                                               int16_t pixelStep);
/* 73 */ PCDLIB_API int16_t PcdSetAbortProc(PcdImage image, PcdAbortProc proc, void* userData);
/* 4 */ PCDLIB_API int16_t PcdSetProgressProc(PcdImage image, PcdProgressProc proc, void* userData);
/* 19 */ PCDLIB_API int16_t PcdGetRowBytes(PcdImage image, int16_t pixels, int32_t* rowBytes);
/* 2 */ PCDLIB_API int16_t PcdReadRect(PcdImage image, const PcdRect* rect, uint8_t* bottomRow,
                                       int32_t rowStep);
/* 3 */ PCDLIB_API int16_t PcdMakePreview(PcdImage image, int32_t reserved, PcdPreview* preview);
/* 61 */ PCDLIB_API int16_t PcdFreePreview(PcdPreview preview);
/* 90 */ PCDLIB_API int16_t PcdGetImageInfo(PcdImage image, uint8_t* info);
/* 31 */ PCDLIB_API int16_t PcdGetVersion(uint8_t version[2]);

#ifdef __cplusplus
}
#endif

#endif /* PCDLIB_PCDLIB_H */
