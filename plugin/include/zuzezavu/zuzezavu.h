/* zuzezavu.h - what a host developer includes to drive the ZUZEZAVU module.
 *
 * The module is loaded with LoadLibrary and its exports are found with
 * GetProcAddress, by name or by the ordinal in brackets; the prototypes
 * below are the types to cast those addresses to. C and C++.
 *
 * The module also carries two descriptor resources, number 1 of the types
 * "PIMI" (128 bytes, the plug-in descriptor) and "_QVRF" (64 bytes, the
 * file-type descriptor), that a host reads with FindResource/LoadResource
 * to recognise the module before it calls anything.
 */
#ifndef ZUZEZAVU_ZUZEZAVU_H
#define ZUZEZAVU_ZUZEZAVU_H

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

#ifdef __cplusplus
}
#endif

#endif /* ZUZEZAVU_ZUZEZAVU_H */
