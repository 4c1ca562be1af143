/* pcdlib.h - the Photo CD access library (libPCDLIB).
 *
 * Opens Photo CD IMAGE PAC files and delivers their pixels at any of the
 * five resolutions, in gray, raw Photo YCC, RGB or as a preview bitmap.
 * All operations have C linkage and return a 16-bit status: 0 on success,
 * otherwise one of the PCD_ERR_* codes below. An operation that fails
 * writes none of its out arguments unless its description says otherwise.
 *
 * Ordinals (as the library's import table numbers them) are given with each
 * operation.
 *
 * Images. PcdOpen gives a 16-bit handle (never 0). Up to 64 images may be
 * open at once; a closed handle stays invalid (handles carry a generation
 * count). Each image keeps its own colour code, resolution, output layout
 * and callbacks. After PcdOpen: colour code PCD_RGB, resolution PCD_RES_BASE,
 * the natural layout of the colour code (components 1 byte apart, pixels 1
 * byte apart in gray, 3 otherwise), no callbacks.
 *
 * Geometry. The library always works in the stored layout of the image:
 * landscape, rows top to bottom, as the file holds it. Bounds are
 * (0, 0, width, height) at the current resolution: 192 x 128 (BASE/16, also
 * for resolution 0), 384 x 256, 768 x 512, 1536 x 1024, 3072 x 2048
 * (BASE*16). How to turn the image upright is reported by
 * PcdGetOrientation; PcdMakePreview is the only operation that turns it.
 *
 * Pixels. Colour code 0: one gray byte, G = 1.3584 Y clipped to 0-255.
 * Code 1: Y, C1, C2 as stored, chroma upsampled to every pixel. Code 2
 * (and 3 in PcdReadRect): blue, green, red, with
 *   R = 1.3584 Y + 1.8215 (C2 - 137)
 *   G = 1.3584 Y - 0.4302726 (C1 - 156) - 0.9271435 (C2 - 137)
 *   B = 1.3584 Y + 2.2179 (C1 - 156)
 * each rounded and clipped to 0-255, so a neutral pixel (C1 156, C2 137)
 * has R = G = B = its gray value.
 *
 * Memory. Decoded planes are cached per image between reads so that a
 * read in strips does not decode the file again. The library counts every
 * byte it allocates (image records, read buffers, Huffman tables, planes);
 * PcdGetMemoryUsed reports that count. The limit set by PcdSetMemoryLimit
 * (none until set) is honoured as follows:
 *   - BASE/16, BASE/4 and BASE (at most 1.2 MB of planes) are read whole;
 *     if the planes do not fit the limit they are dropped after each read
 *     and read again by the next.
 *   - BASE*4 and BASE*16: when the level's planes (Y, plus C1 and C2 at a
 *     quarter each unless only gray was asked for) fit the limit, they are
 *     decoded once and kept. Otherwise the library keeps the planes of the
 *     level below and the position of every coded row (BASE*16: 2.4 MB and
 *     32 KB) and decodes only the rows of each PcdReadRect; that is the
 *     least it can keep, and it keeps it even when the limit is lower.
 *   - BASE*16 read in bands down the image (see PcdReadRect): when the
 *     BASE*4 planes and the window fit the limit, only they are kept.
 *   - Lowering the limit drops cached full planes of open images at once;
 *     closing an image frees everything it held.
 * A single read may use more for the moment of the read (the planes of the
 * level being decoded and the one below); a whole BASE*16 read peaks at
 * 0.64 times the bytes of an RGB or YCC image delivered, 1.3 times those
 * of a gray one.
 *
 * Damaged discs. A coded row (BASE*4, BASE*16) whose codes are no codes,
 * run over the next row's sync or whose header names no plane is damaged:
 * decoding goes on at the next sync, and the damaged row, like a row the
 * stream never gives, gets no residuals (the level below, upsampled, shows
 * there). A read succeeds while at most one row in 16 of the level's coded
 * rows (Y, and C1 and C2 for BASE*16 in colour) is so filled; more, and the
 * level is corrupt (3004). A file that ends early stays truncated (3003).
 * PcdGetDamage tells how many rows were filled; PcdSetStrict(1) refuses any.
 *
 * Threads: one thread at a time calls the library; callbacks run on the
 * caller's thread inside PcdReadRect and PcdMakePreview. With
 * PcdSetThreads(n > 1) a read decodes rows on up to n threads (the caller's
 * one of them); the pixels are the same as with one.
 */
#ifndef PCDLIB_PCDLIB_H
#define PCDLIB_PCDLIB_H

#include <stdint.h>

#include "pcdlib/pcdlib_status.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PCDLIB_API __attribute__((visibility("default")))

/* Handle of an open image; 0 = none. */
typedef uint16_t PcdImage;
/* Handle of a preview: a global memory handle (GlobalLock it): 16 bits
 * from libwin16, the system's HGLOBAL on Windows. */
#ifdef _WIN32
typedef void* PcdPreview;
#else
typedef uint16_t PcdPreview;
#endif

/* Statuses: one meaning each (pcdlib_status.h). */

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

/* The record PcdGetImageInfo fills (PCD_IMAGE_INFO_SIZE bytes). Multi-byte
 * numbers little-endian; texts as stored in the file (space-padded, not
 * terminated) unless said otherwise; unused bytes 0.
 *     0   2  format version, major and minor
 *     2   2  authoring software release, major and minor
 *     4   2  magnification, BCD, as stored
 *     6   4  scan time, Unix seconds (0xFFFFFFFF: not set)
 *    10   4  last modification, Unix seconds (0xFFFFFFFF: not set)
 *    14   1  medium: 0 colour negative, 1 reversal, 2 colour hard copy,
 *            3 thermal, 4-6 black-and-white negative, reversal, hard copy,
 *            7 internegative, 8 synthetic
 *    15  20  product type            35  20  scanner vendor
 *    55  16  scanner product         71   4  scanner firmware revision
 *    75   8  scanner firmware date   83  20  scanner serial number
 *   103   2  scanner pixel size, BCD micrometres, as stored
 *   105  20  workstation maker
 *   125   1  photofinisher character set (1-6)
 *   126  32  escape sequence        158  60  photofinisher name
 *   218   2  film term number
 *   220   1  rotation bits (0-3) of the attributes byte
 *   221   1  the highest resolution the file holds (1-5)
 *   222   1  the attributes byte as stored
 *   223   1  copyright status as stored (0x01 restrictions apply, 0xFF not
 *            specified)
 *   224  12  copyright file name as stored
 *   236   1  1 when scene-balance data is present ("SBA")
 *   237   2  scene-balance revision  239  1  scene-balance command
 *   240   4  file size in bytes
 *   324   1  1 when the file states copyright information (status 0x01 and
 *            a file name), else 0
 *   325  31  when byte 324 is 1: the copyright file name without trailing
 *            spaces, zero-terminated (at most 12 characters)
 */
#define PCD_IMAGE_INFO_SIZE 356
#define PCD_INFO_COPYRIGHT_FLAG 324 /* 1 when copyright information is given */
#define PCD_INFO_COPYRIGHT_TEXT 325 /* its zero-terminated text, <= 30 chars */

/* Opens the file `name` (zero-terminated, at most 255 characters) and
 * writes its handle to *image (0 on failure). Reads the header and finds
 * the resolutions the file really holds: BASE/16, BASE/4 and BASE when
 * their sectors are complete, BASE*4 when its attribute sector is there,
 * BASE*16 when its attribute sector is found (as the header names it, or
 * after the BASE*4 data).
 * 3000 cannot open; 3001 not a Photo CD file; 3002 null argument or name
 * too long; 3003 BASE/16 incomplete; 3005 out of memory or 64 images open. */
/* 5 */ PCDLIB_API int16_t PcdOpen(const char* name, PcdImage* image);

/* Closes an image and frees all it held. 3002 not open. */
/* 6 */ PCDLIB_API int16_t PcdClose(PcdImage image);

/* Sets the limit for what the library keeps between calls, for all images
 * (see Memory above); 0 keeps nothing it can avoid keeping. Lower limits
 * take effect at once. 3002 for a negative limit (the limit is kept). */
/* 93 */ PCDLIB_API int16_t PcdSetMemoryLimit(int32_t bytes);

/* The bytes the library holds now, all images together (at most
 * INT32_MAX). 3002 null argument. */
/* 92 */ PCDLIB_API int16_t PcdGetMemoryUsed(int32_t* bytes);

/* Sets the colour code (0 gray, 1 raw Photo YCC, 2 RGB, 3 preview: read as
 * RGB). 3002 not open or code out of range. */
/* 30 */ PCDLIB_API int16_t PcdSetColorMode(PcdImage image, int16_t code);
/* The current colour code. 3002 not open or null argument. */
/* 29 */ PCDLIB_API int16_t PcdGetColorMode(PcdImage image, int16_t* code);

/* Sets the resolution: 1 BASE/16 ... 5 BASE*16, 0 preview size (BASE/16).
 * 3002 not open, code out of range, or a resolution the file does not
 * hold (see PcdGetResolutions). */
/* 28 */ PCDLIB_API int16_t PcdSetResolution(PcdImage image, int16_t code);
/* The current resolution code, as set (0 stays 0). 3002 not open or null
 * argument. */
/* 27 */ PCDLIB_API int16_t PcdGetResolution(PcdImage image, int16_t* code);

/* Bit n of *mask set: resolution n (1-5) is held by the file (bit 0 is
 * never set; resolution 0 is available with 1). *count, when not null:
 * how many. 3002 not open or null mask. */
/* 14 */ PCDLIB_API int16_t PcdGetResolutions(PcdImage image, uint32_t* mask, uint16_t* count);

/* How the stored image reaches upright, from the rotation bits: 0 as
 * stored; 4 turn a quarter turn counter-clockwise; 3 half a turn; 7 a
 * quarter turn clockwise (the file format has no mirrored ones). 3002 not
 * open or null argument. */
/* 79 */ PCDLIB_API int16_t PcdGetOrientation(PcdImage image, uint16_t* orientation);

/* Option 0: bounds and rows in the stored layout (which is all this
 * library delivers). 3002 not open or another option. */
/* 7 */ PCDLIB_API int16_t PcdResetOption(PcdImage image, int16_t option);

/* (0, 0, width, height) at the current resolution. 3002 not open or null
 * argument. */
/* 16 */ PCDLIB_API int16_t PcdGetBounds(PcdImage image, PcdRect* bounds);

/* Output layout of PcdReadRect: component c of the pixel of column x goes
 * to byte x * pixelStep + c * componentStep of its row (gray has the one
 * component). Both at least 1; planar output is componentStep = plane
 * size, pixelStep 1. 3002 not open or a step below 1. */
/* 17 */ PCDLIB_API int16_t PcdSetOutputLayout(PcdImage image, int32_t componentStep,
                                               int16_t pixelStep);

/* Sets or (null) removes the abort procedure and its user data. 3002 not
 * open. */
/* 73 */ PCDLIB_API int16_t PcdSetAbortProc(PcdImage image, PcdAbortProc proc, void* userData);
/* Sets or (null) removes the progress procedure and its user data. 3002
 * not open. */
/* 4 */ PCDLIB_API int16_t PcdSetProgressProc(PcdImage image, PcdProgressProc proc, void* userData);

/* Bytes of a row of `pixels` pixels in the current colour code and layout:
 * pixels * pixelStep, or more if the components reach further
 * ((pixels - 1) * pixelStep + (components - 1) * componentStep + 1); 0 for
 * 0 pixels. 3002 not open, null argument or negative count. */
/* 19 */ PCDLIB_API int16_t PcdGetRowBytes(PcdImage image, int16_t pixels, int32_t* rowBytes);

/* Reads `rect` (inside the bounds, not empty) of the current resolution in
 * the current colour code and layout. Row y of the rectangle goes to
 * bottomRow + (rect->bottom - 1 - y) * rowStep: the bottom row at
 * bottomRow, each row above it one step further (a negative step gives a
 * buffer top row first). Rows are made top to bottom; before each the
 * abort procedure is asked, after each the progress procedure is told
 * (rows done, rows of the rectangle). The first read of a coded level
 * decodes it (asking the abort procedure every 64 coded rows too).
 * Reads that walk down BASE*16 in full-width bands (the first from row 0,
 * at most 64 rows; each after it starting at or below the one before and
 * at most 64 rows tall, 512 on several threads) decode only as far as they
 * reach, into a window of rows used again: they keep the BASE*4 planes and
 * 0.6 MB (on several threads 3 MB; they decode on at most 4) instead of
 * the 9.4 MB of planes, and deliver the same pixels. Any other read (a
 * rectangle above the window, part of a row, another resolution) reads
 * the level whole from then on; so does the walk when a row of it proves
 * damaged. A failure a whole read reports (3003, 3004, and what
 * PcdGetDamage tells) then comes with the band that reaches the damage, at
 * the latest with the last band: never are the last rows given as if
 * whole.
 * 3002 not open, null argument, bad rectangle; 3003 truncated; 3004
 * corrupt; 3005 out of memory; 3006 stopped (the rows before are written). */
/* 2 */ PCDLIB_API int16_t PcdReadRect(PcdImage image, const PcdRect* rect, uint8_t* bottomRow,
                                       int32_t rowStep);

/* Makes an upright thumbnail of the whole image at the current resolution
 * (resolution 0 or 1: 192 x 128 stored) as a win16 global memory handle
 * (GlobalAlloc) holding a packed device-independent bitmap: a
 * BITMAPINFOHEADER (40 bytes: width, positive height, 1 plane, 24 bits,
 * BI_RGB, image size, 2835 pixels per metre) followed by the rows bottom
 * up, blue, green, red, each row padded to 4 bytes. The colour code is not
 * used (always RGB); `reserved` is ignored (pass 0). *preview is set to 0
 * first and to the handle on success; the handle is the caller's until
 * PcdFreePreview. Statuses as PcdReadRect. */
/* 3 */ PCDLIB_API int16_t PcdMakePreview(PcdImage image, int32_t reserved, PcdPreview* preview);

/* Frees a preview made by PcdMakePreview. 3002 for 0 or any other handle
 * (a preview freed twice included). */
/* 61 */ PCDLIB_API int16_t PcdFreePreview(PcdPreview preview);

/* Fills the record described above. 3002 not open or null argument. */
/* 90 */ PCDLIB_API int16_t PcdGetImageInfo(PcdImage image, uint8_t* info);

/* The library's version: major 2, minor 1. 3002 null argument. */
/* 31 */ PCDLIB_API int16_t PcdGetVersion(uint8_t version[2]);

/* Process-wide: 1 refuses a coded level with any damaged row (3004), 0
 * (the default) fills damaged rows from the level below (see Damaged discs
 * above). Applies to decodes from then on. 3002 for another value. */
/* 94 */ PCDLIB_API int16_t PcdSetStrict(int16_t strict);

/* Rows of resolution `resolution` (0-5) that its last decode filled from
 * the level below because they were damaged: 0 for BASE and below, and
 * for a level not decoded yet or read whole. Image 0 asks about the image
 * closed last in the process, as it was when closed (all 0 until one is
 * closed): so a host that lets a module open, read and close the image can
 * still tell what was filled. 3002 not open, null argument or resolution
 * out of range. */
/* 95 */ PCDLIB_API int16_t PcdGetDamage(PcdImage image, int16_t resolution, uint16_t* rows);

/* Process-wide: the threads a read may use, the caller's included (1, the
 * default, to 64). More than one: coded rows are decoded and rows
 * delivered side by side; the pixels, statuses and callbacks are those of
 * one thread (callbacks on the caller's thread, between rows). Each thread
 * beyond the first holds its read buffers (about 70 KB) during a read.
 * 3002 out of range. */
/* 96 */ PCDLIB_API int16_t PcdSetThreads(int16_t threads);

/* The threads a read may use (PcdSetThreads). 3002 null argument. */
/* 97 */ PCDLIB_API int16_t PcdGetThreads(int16_t* threads);

#ifdef __cplusplus
}
#endif

#endif /* PCDLIB_PCDLIB_H */
