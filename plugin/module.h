/* module.h - the module's exports and module-wide variables. */
#ifndef ZUZ_PLUGIN_MODULE_H
#define ZUZ_PLUGIN_MODULE_H

#include <stdint.h>

#include "platform/win16/win16.h"
#include "plugin/host_block.h"

struct PluginState;

#define ZUZ_EXPORT extern "C" __attribute__((visibility("default")))

/* Module-wide variables. */
extern HINSTANCE moduleInstance;  /* set by the start-up; holds the dialog templates */
extern PluginState* currentState; /* set by the options dialog's runner */

/* Library start-up: records the instance handle, returns 1. Found by the
 * system through the module table, not exported by name. */
extern "C" int16_t LibMain(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR cmdLine);

ZUZ_EXPORT int16_t WEP(int16_t systemExit);
ZUZ_EXPORT void ENTRYPOINT1(int16_t selector, FormatParamBlock* block, HostHandle* pluginData,
                            int16_t* resultPtr);
ZUZ_EXPORT uint16_t GETPREVIEW(const uint8_t* name);
ZUZ_EXPORT int16_t FREEPREVIEW(uint16_t preview);
ZUZ_EXPORT BOOL READPARAMPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
ZUZ_EXPORT BOOL ABOUTDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

#endif
