/* host_block.h - the boundary between the host image editor and the module.
 *
 * The host owns a FormatParamBlock and passes it to ENTRYPOINT1 on every
 * call. Its byte layout is the host's: on a 32-bit target every field sits
 * at the offset of the 16-bit layout (checked below); on a 64-bit target the
 * field order holds and pointers widen. Reserved spans are byte arrays the
 * module never touches.
 *
 * "H" = written by the host, "M" = written by the module.
 */
#ifndef ZUZEZAVU_HOST_BLOCK_H
#define ZUZEZAVU_HOST_BLOCK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A handle from allocHandle: the address of a master pointer, which holds
 * the address of the handle's memory. 0 = no handle. The module reads the
 * master pointer afresh on each call and never locks a HostHandle. */
typedef void** HostHandle;

/* A handle from allocBuffer: opaque, usable only between lockBuffer and
 * unlockBuffer. 0 = no buffer. */
typedef uintptr_t BufferHandle;

/* ---- Host services ------------------------------------------------------- */

/* Non-zero (low 8 bits) when the user asked to stop. */
typedef uint8_t (*TestAbortProc)(void);
/* Shows done/total. */
typedef void (*ReportProgressProc)(int32_t done, int32_t total);
/* A handle of at least `size` bytes, or 0 when memory is exhausted. */
typedef HostHandle (*AllocHandleProc)(int32_t size);
typedef void (*FreeHandleProc)(HostHandle handle);
/* Status 0: the handle was stored through `handle`. */
typedef int16_t (*AllocBufferProc)(int32_t size, BufferHandle* handle);
/* The buffer's address, valid until unlockBuffer. The module passes flag 1. */
typedef void* (*LockBufferProc)(BufferHandle handle, int16_t flag);
typedef void (*UnlockBufferProc)(BufferHandle handle);
typedef void (*FreeBufferProc)(BufferHandle handle);

/* The host's table of buffer services: five consecutive entries. */
typedef struct BufferServices {
    void* reserved;                /* not used by the module */
    AllocBufferProc allocBuffer;   /* allocate a BufferHandle */
    LockBufferProc lockBuffer;     /* lock and return its address */
    UnlockBufferProc unlockBuffer; /* unlock */
    FreeBufferProc freeBuffer;     /* free, locked or not */
} BufferServices;

/* The file to open: a length byte at offset 6, then that many characters
 * with no terminating zero. */
typedef struct FileSpec {
    uint8_t reserved[6];
    uint8_t pathLength;
    char pathName[255];
} FileSpec;

/* Colour mode codes of colorMode. */
enum {
    MODE_GRAY = 1,    /* chosen grayscale; becomes MODE_INDEXED at read start */
    MODE_INDEXED = 2, /* one 8-bit plane indexing the identity gray palette */
    MODE_RGB = 3,     /* three 8-bit planes red, green, blue */
    MODE_LAB = 9      /* three 8-bit planes L*, a*, b* */
};

/* The user's choice for an image, four bytes in a HostHandle that the block
 * carries in optionsHandle. The module allocates and fills it when the host
 * hands in none; the host may keep it and hand it in again, and then the
 * options dialog is skipped. */
typedef struct ReadOptions {
    int16_t colorChoice; /* CHOICE_*: the access library's colour code to read with */
    int16_t resolution;  /* library resolution code: 1 BASE/16 ... 5 BASE*16 */
} ReadOptions;

/* The colour choices of ReadOptions.colorChoice: the access library's colour
 * codes (PCD_GRAY, PCD_YCC, PCD_RGB), named by what the host receives. */
enum {
    CHOICE_GRAY = 0, /* grayscale, delivered as MODE_INDEXED */
    CHOICE_LAB = 1,  /* Photo YCC, converted by the module and delivered as MODE_LAB */
    CHOICE_RGB = 2   /* RGB, delivered as MODE_RGB */
};

#pragma pack(push, 1)
typedef struct FormatParamBlock {
    /* 0x000 H: address of the About box's parent window handle (SEL_ABOUT). */
    uint16_t* aboutParentRef;
    /* 0x004 H */
    TestAbortProc testAbort;
    /* 0x008 H */
    ReportProgressProc reportProgress;
    /* 0x00C H/M: on entry to SEL_READ_PREPARE the bytes the module may use;
     * the access library writes what it keeps here during that selector;
     * 0 after a failed prepare and under selectors 5, 6, 9, 10, 13, 14. */
    int32_t memoryBudget;
    /* 0x010 */
    uint8_t reserved1[24];
    /* 0x028 H: the file to open (SEL_READ_PREPARE). */
    FileSpec* fileSpec;
    /* 0x02C M: MODE_* of the image delivered; set by prepare, start, dialog. */
    int16_t colorMode;
    /* 0x02E M: rows and columns as the host stores the image (upright). */
    int16_t imageRows;
    /* 0x030 M */
    int16_t imageColumns;
    /* 0x032 M: always 8, set by start. */
    int16_t bitsPerSample;
    /* 0x034 M: 1 for MODE_INDEXED, 3 for MODE_RGB and MODE_LAB. */
    int16_t planeCount;
    /* 0x036 */
    uint8_t reserved2[8];
    /* 0x03E M: palette of MODE_INDEXED, set by start. */
    uint8_t paletteRed[256];
    /* 0x13E M */
    uint8_t paletteGreen[256];
    /* 0x23E M */
    uint8_t paletteBlue[256];
    /* 0x33E M: the byte of the strip's top-left pixel in host orientation;
     * null when there is no strip (set by every read selector). */
    uint8_t* stripData;
    /* 0x342 M: top, left, bottom, right in host image coordinates. */
    int16_t stripRect[4];
    /* 0x34A M: always 0. */
    int16_t firstPlane;
    /* 0x34C M: 0 for MODE_INDEXED, 2 for MODE_RGB and MODE_LAB. */
    int16_t lastPlane;
    /* 0x34E M: bytes from a pixel to its right-hand neighbour (host). */
    int16_t columnStep;
    /* 0x350 M: bytes from a pixel to the one below it (host). */
    int32_t rowStep;
    /* 0x354 M: bytes between two planes of a pixel; always 1. */
    int32_t planeStep;
    /* 0x358 M: byte position of host plane k within a delivered pixel. */
    int16_t planeOrder[3];
    /* 0x35E */
    uint8_t reserved3[38];
    /* 0x384 H/M: the stored ReadOptions; the module allocates one when 0. */
    HostHandle optionsHandle;
    /* 0x388 H */
    AllocHandleProc allocHandle;
    /* 0x38C H */
    FreeHandleProc freeHandle;
    /* 0x390 */
    uint8_t reserved4[48];
    /* 0x3C0 H: address of the options dialog's parent window handle. */
    uint16_t* optionsParentRef;
    /* 0x3C4 H */
    BufferServices* bufferServices;
} FormatParamBlock;
#pragma pack(pop)

#ifdef __cplusplus
}
#endif

#if defined(__cplusplus)
/* The 16-bit layout: on a 32-bit target every offset is the host's. */
#define ZUZ_BLOCK_OFFSET(field, off) \
    static_assert(sizeof(void*) != 4 || offsetof(FormatParamBlock, field) == (off), #field)
ZUZ_BLOCK_OFFSET(aboutParentRef, 0x000);
ZUZ_BLOCK_OFFSET(testAbort, 0x004);
ZUZ_BLOCK_OFFSET(reportProgress, 0x008);
ZUZ_BLOCK_OFFSET(memoryBudget, 0x00C);
ZUZ_BLOCK_OFFSET(reserved1, 0x010);
ZUZ_BLOCK_OFFSET(fileSpec, 0x028);
ZUZ_BLOCK_OFFSET(colorMode, 0x02C);
ZUZ_BLOCK_OFFSET(imageRows, 0x02E);
ZUZ_BLOCK_OFFSET(imageColumns, 0x030);
ZUZ_BLOCK_OFFSET(bitsPerSample, 0x032);
ZUZ_BLOCK_OFFSET(planeCount, 0x034);
ZUZ_BLOCK_OFFSET(reserved2, 0x036);
ZUZ_BLOCK_OFFSET(paletteRed, 0x03E);
ZUZ_BLOCK_OFFSET(paletteGreen, 0x13E);
ZUZ_BLOCK_OFFSET(paletteBlue, 0x23E);
ZUZ_BLOCK_OFFSET(stripData, 0x33E);
ZUZ_BLOCK_OFFSET(stripRect, 0x342);
ZUZ_BLOCK_OFFSET(firstPlane, 0x34A);
ZUZ_BLOCK_OFFSET(lastPlane, 0x34C);
ZUZ_BLOCK_OFFSET(columnStep, 0x34E);
ZUZ_BLOCK_OFFSET(rowStep, 0x350);
ZUZ_BLOCK_OFFSET(planeStep, 0x354);
ZUZ_BLOCK_OFFSET(planeOrder, 0x358);
ZUZ_BLOCK_OFFSET(reserved3, 0x35E);
ZUZ_BLOCK_OFFSET(optionsHandle, 0x384);
ZUZ_BLOCK_OFFSET(allocHandle, 0x388);
ZUZ_BLOCK_OFFSET(freeHandle, 0x38C);
ZUZ_BLOCK_OFFSET(reserved4, 0x390);
ZUZ_BLOCK_OFFSET(optionsParentRef, 0x3C0);
ZUZ_BLOCK_OFFSET(bufferServices, 0x3C4);
#undef ZUZ_BLOCK_OFFSET
static_assert(sizeof(void*) != 4 || sizeof(FormatParamBlock) == 0x3C8, "block size");
static_assert(sizeof(void*) != 4 || sizeof(BufferServices) == 20, "buffer services size");
static_assert(offsetof(FileSpec, pathLength) == 6, "FileSpec length byte");
static_assert(sizeof(ReadOptions) == 4, "ReadOptions is four bytes");
#endif

#endif /* ZUZEZAVU_HOST_BLOCK_H */
