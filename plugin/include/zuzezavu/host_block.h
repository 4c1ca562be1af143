/* host_block.h - the boundary between the host image editor and the module.
 *
 * The host owns a FormatParamBlock and passes it to ENTRYPOINT1 on every
 * call. Its byte layout is the host's, listed in ZUZ_BLOCK_FIELDS: on a
 * 32-bit target every field sits at the offset of the 16-bit layout; on a
 * 64-bit target the field order holds and pointers widen. Reserved spans
 * are byte arrays the module never touches.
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

/* The host's 16-bit layout of FormatParamBlock, one entry per field in
 * order: X(field, offset, size) in bytes, pointers being 4 bytes there. On a
 * 32-bit target the struct below has exactly these offsets and sizes
 * (checked at the end of this header); on a 64-bit one the order holds and
 * pointers widen. The layout test reads the same list. */
#define ZUZ_BLOCK_FIELDS(X)       \
    X(aboutParentRef, 0x000, 4)   \
    X(testAbort, 0x004, 4)        \
    X(reportProgress, 0x008, 4)   \
    X(memoryBudget, 0x00C, 4)     \
    X(reserved1, 0x010, 24)       \
    X(fileSpec, 0x028, 4)         \
    X(colorMode, 0x02C, 2)        \
    X(imageRows, 0x02E, 2)        \
    X(imageColumns, 0x030, 2)     \
    X(bitsPerSample, 0x032, 2)    \
    X(planeCount, 0x034, 2)       \
    X(reserved2, 0x036, 8)        \
    X(paletteRed, 0x03E, 256)     \
    X(paletteGreen, 0x13E, 256)   \
    X(paletteBlue, 0x23E, 256)    \
    X(stripData, 0x33E, 4)        \
    X(stripRect, 0x342, 8)        \
    X(firstPlane, 0x34A, 2)       \
    X(lastPlane, 0x34C, 2)        \
    X(columnStep, 0x34E, 2)       \
    X(rowStep, 0x350, 4)          \
    X(planeStep, 0x354, 4)        \
    X(planeOrder, 0x358, 6)       \
    X(reserved3, 0x35E, 38)       \
    X(optionsHandle, 0x384, 4)    \
    X(allocHandle, 0x388, 4)      \
    X(freeHandle, 0x38C, 4)       \
    X(reserved4, 0x390, 48)       \
    X(optionsParentRef, 0x3C0, 4) \
    X(bufferServices, 0x3C4, 4)
/* The block's size in the 16-bit layout. */
#define ZUZ_BLOCK_SIZE 0x3C8

#pragma pack(push, 1)
typedef struct FormatParamBlock {
    /* H: address of the About box's parent window handle (SEL_ABOUT). */
    uint16_t* aboutParentRef;
    /* H */
    TestAbortProc testAbort;
    /* H */
    ReportProgressProc reportProgress;
    /* H/M: on entry to SEL_READ_PREPARE the bytes the module may use;
     * the access library writes what it keeps here during that selector;
     * 0 after a failed prepare and under selectors 5, 6, 9, 10, 13, 14. */
    int32_t memoryBudget;
    uint8_t reserved1[24];
    /* H: the file to open (SEL_READ_PREPARE). */
    FileSpec* fileSpec;
    /* M: MODE_* of the image delivered; set by prepare, start, dialog. */
    int16_t colorMode;
    /* M: rows and columns as the host stores the image (upright). */
    int16_t imageRows;
    /* M */
    int16_t imageColumns;
    /* M: always 8, set by start. */
    int16_t bitsPerSample;
    /* M: 1 for MODE_INDEXED, 3 for MODE_RGB and MODE_LAB. */
    int16_t planeCount;
    uint8_t reserved2[8];
    /* M: palette of MODE_INDEXED, set by start. */
    uint8_t paletteRed[256];
    /* M */
    uint8_t paletteGreen[256];
    /* M */
    uint8_t paletteBlue[256];
    /* M: the byte of the strip's top-left pixel in host orientation;
     * null when there is no strip (set by every read selector). */
    uint8_t* stripData;
    /* M: top, left, bottom, right in host image coordinates. */
    int16_t stripRect[4];
    /* M: always 0. */
    int16_t firstPlane;
    /* M: 0 for MODE_INDEXED, 2 for MODE_RGB and MODE_LAB. */
    int16_t lastPlane;
    /* M: bytes from a pixel to its right-hand neighbour (host). */
    int16_t columnStep;
    /* M: bytes from a pixel to the one below it (host). */
    int32_t rowStep;
    /* M: bytes between two planes of a pixel; always 1. */
    int32_t planeStep;
    /* M: byte position of host plane k within a delivered pixel. */
    int16_t planeOrder[3];
    uint8_t reserved3[38];
    /* H/M: the stored ReadOptions; the module allocates one when 0. */
    HostHandle optionsHandle;
    /* H */
    AllocHandleProc allocHandle;
    /* H */
    FreeHandleProc freeHandle;
    uint8_t reserved4[48];
    /* H: address of the options dialog's parent window handle. */
    uint16_t* optionsParentRef;
    /* H */
    BufferServices* bufferServices;
} FormatParamBlock;
#pragma pack(pop)

#ifdef __cplusplus
}
#endif

/* Compile-time checks, in C11 and C++. */
#if defined(__cplusplus)
#define ZUZ_LAYOUT_ASSERT(condition, what) static_assert(condition, what)
#define ZUZ_FIELD_SIZE(type, field) sizeof(type::field)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZUZ_LAYOUT_ASSERT(condition, what) _Static_assert(condition, what)
#define ZUZ_FIELD_SIZE(type, field) sizeof(((type*)0)->field)
#endif

#ifdef ZUZ_LAYOUT_ASSERT
/* On a 32-bit target every field has the host's offset and size. */
#define ZUZ_BLOCK_FIELD_ASSERT(field, offset, size)                                              \
    ZUZ_LAYOUT_ASSERT(sizeof(void*) != 4 || (offsetof(FormatParamBlock, field) == (offset) &&    \
                                             ZUZ_FIELD_SIZE(FormatParamBlock, field) == (size)), \
                      #field " sits at its 16-bit offset with its 16-bit size");
ZUZ_BLOCK_FIELDS(ZUZ_BLOCK_FIELD_ASSERT)
#undef ZUZ_BLOCK_FIELD_ASSERT
ZUZ_LAYOUT_ASSERT(sizeof(void*) != 4 || sizeof(FormatParamBlock) == ZUZ_BLOCK_SIZE, "block size");
ZUZ_LAYOUT_ASSERT(sizeof(void*) != 4 || sizeof(BufferServices) == 20, "buffer services size");
ZUZ_LAYOUT_ASSERT(offsetof(FileSpec, pathLength) == 6, "FileSpec length byte");
ZUZ_LAYOUT_ASSERT(sizeof(ReadOptions) == 4, "ReadOptions is four bytes");
#undef ZUZ_LAYOUT_ASSERT
#undef ZUZ_FIELD_SIZE
#endif

#endif /* ZUZEZAVU_HOST_BLOCK_H */
