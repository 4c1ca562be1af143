/* dispatch.h - the selector handlers the entry point routes to. Each takes
 * the state and leaves its outcome in state->result. */
#ifndef ZUZ_PLUGIN_DISPATCH_H
#define ZUZ_PLUGIN_DISPATCH_H

#include "plugin/plugin_state.h"

/* Routes one selector for an existing state and copies the result out. */
void Dispatch(PluginState* state, int16_t selector, FormatParamBlock* block, int16_t* resultPtr);

/* Selectors 5, 6, 9, 10, 13, 14: clear memoryBudget and stripData, cancel. */
void CancelUnsupported(PluginState* state);
/* Selectors 7, 8, 11, 12, 15, 16: nothing to do. */
void IgnoreUnsupported(PluginState* state);

#endif
