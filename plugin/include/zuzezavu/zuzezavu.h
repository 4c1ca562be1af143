/* zuzezavu.h - what a host developer includes to drive the ZUZEZAVU module.
 *
 * The module is loaded with LoadLibrary and its exports are found with
 * GetProcAddress, by name or by the ordinal in brackets; the prototypes
 * below are the types to cast those addresses to. C and C++.
 *
 * The module also carries two descriptor resources, number 1 of the types
 * "PIMI" (the plug-in descriptor, ZuzPluginDescriptor) and "_QVRF" (the
 * file-type descriptor, ZuzFileTypeDescriptor), that a host reads with
 * FindResource/LoadResource to recognise the module before it calls
 * anything.
 */
#ifndef ZUZEZAVU_ZUZEZAVU_H
#define ZUZEZAVU_ZUZEZAVU_H

#include <stddef.h>
#include <stdint.h>

#include "win16/win16.h"
#include "zuzezavu/fixmath.h"
#include "zuzezavu/host_block.h"
#include "zuzezavu/results.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifdef ZUZEZAVU_BUILDING
#define ZUZEZAVU_API __attribute__((visibility("default")))
#else
#define ZUZEZAVU_API
#endif

/* [1] The plug-in entry point: one call per operation. `pluginData` is the
 * host's 32-bit slot for the module's state (0 on the first call of a use),
 * `resultPtr` receives RESULT_OK, RESULT_CANCEL or an ERR_ code. */
ZUZEZAVU_API void ENTRYPOINT1(int16_t selector, FormatParamBlock* block, HostHandle* pluginData,
                              int16_t* resultPtr);
typedef void (*ZuzEntryPointProc)(int16_t selector, FormatParamBlock* block, HostHandle* pluginData,
                                  int16_t* resultPtr);

/* A thumbnail of the Photo CD file `name` (a zero-terminated path): a
 * global memory handle holding a device-independent bitmap, 0 on failure.
 * Give it back with FREEPREVIEW. */
ZUZEZAVU_API HGLOBAL GETPREVIEW(const uint8_t* name);
ZUZEZAVU_API int16_t FREEPREVIEW(HGLOBAL preview);

/* The procedures of the options dialog (template 16001) and the About box
 * (template 16000). */
ZUZEZAVU_API BOOL CALLBACK READPARAMPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZUZEZAVU_API BOOL CALLBACK ABOUTDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* Called by the system when the module is unloaded; returns 1. */
ZUZEZAVU_API int16_t WEP(int16_t systemExit);

/* ---- Descriptor resources ---------------------------------------------- */

/* Their resource type names and number: FindResource(instance,
 * MAKEINTRESOURCE(ZUZ_DESCRIPTOR_ID), ZUZ_PIMI_TYPE). */
#define ZUZ_PIMI_TYPE "PIMI"
#define ZUZ_QVRF_TYPE "_QVRF"
#define ZUZ_DESCRIPTOR_ID 1

/* The values a host checks before it calls the module. */
#define ZUZ_DESCRIPTOR_VERSION 3  /* version of both descriptors */
#define ZUZ_HOST_SIGNATURE "ZURE" /* ZuzPluginDescriptor.signature, 4 characters */

/* The layouts as the resources hold them: packed, numbers little-endian
 * (a big-endian host swaps the words). Texts are not terminated unless the
 * comment says so. The meaning of the words between 0x0A and 0x43 belongs
 * to the host; the module carries the values given. */
#pragma pack(push, 1)
typedef struct ZuzPluginDescriptor { /* resource PIMI 1 */
    int16_t version;                 /* 0x00: ZUZ_DESCRIPTOR_VERSION */
    char formatName[8];              /* 0x02: "PhotoCD", zero-terminated */
    int16_t words0A[6];              /* 0x0A: 1, 0, 0, 16, 62, 10 */
    char spaces[4];                  /* 0x16: four spaces */
    int16_t words1A[21];             /* 0x1A: 0, 1, 1, 0, 0, 0, 1, 0, 3, 0, 0, 0, 0, 0,
                                      *       3, 0, 0, 0, 0, 0, 0 */
    int16_t maxRows;                 /* 0x44: 3072 */
    int16_t maxColumns;              /* 0x46: 3072 */
    char kind[4];                    /* 0x48: "PCD " */
    char signature[4];               /* 0x4C: the host's, ZUZ_HOST_SIGNATURE */
    char fileKind[4];                /* 0x50: "PCD " */
    uint8_t reserved[44];            /* 0x54: zeros */
} ZuzPluginDescriptor;

typedef struct ZuzFileTypeDescriptor { /* resource _QVRF 1 */
    int16_t version;                   /* 0x00: ZUZ_DESCRIPTOR_VERSION */
    char formatName[8];                /* 0x02: "PhotoCD", zero-terminated */
    uint8_t reserved[54];              /* 0x0A: zeros */
} ZuzFileTypeDescriptor;
#pragma pack(pop)

#ifdef __cplusplus
}
#define ZUZ_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define ZUZ_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

ZUZ_STATIC_ASSERT(sizeof(ZuzPluginDescriptor) == 128, "PIMI is 128 bytes");
ZUZ_STATIC_ASSERT(offsetof(ZuzPluginDescriptor, spaces) == 0x16, "PIMI spaces");
ZUZ_STATIC_ASSERT(offsetof(ZuzPluginDescriptor, maxRows) == 0x44, "PIMI maxRows");
ZUZ_STATIC_ASSERT(offsetof(ZuzPluginDescriptor, signature) == 0x4C, "PIMI signature");
ZUZ_STATIC_ASSERT(offsetof(ZuzPluginDescriptor, reserved) == 0x54, "PIMI reserved");
ZUZ_STATIC_ASSERT(sizeof(ZuzFileTypeDescriptor) == 64, "_QVRF is 64 bytes");
ZUZ_STATIC_ASSERT(offsetof(ZuzFileTypeDescriptor, reserved) == 0x0A, "_QVRF reserved");
#undef ZUZ_STATIC_ASSERT

#endif /* ZUZEZAVU_ZUZEZAVU_H */
