/* module.h - the module's exports and module-wide variables. */
#ifndef ZUZ_PLUGIN_MODULE_H
#define ZUZ_PLUGIN_MODULE_H

#include <stdint.h>

#include "win16/win16.h"
#include "zuzezavu/zuzezavu.h"

struct PluginState;

#define ZUZ_EXPORT extern "C" __attribute__((visibility("default")))

/* Module-wide variables. */
extern HINSTANCE moduleInstance;  /* set by the start-up; holds the dialog templates */
extern PluginState* currentState; /* set by the options dialog's runner */

/* Library start-up: records the instance handle, returns 1. Found by the
 * system through the module table, not exported by name. */
extern "C" int16_t LibMain(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR cmdLine);

/* The exports are declared in zuzezavu/zuzezavu.h. */

#endif
