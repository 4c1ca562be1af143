// ENTRYPOINT1: per-use state creation and selector dispatch.
#include <cstring>

#include "photocd/read.h"
#include "plugin/dispatch.h"
#include "plugin/module.h"
#include "plugin/results.h"
#include "ui/dialogs.h"

void CancelUnsupported(PluginState* state) {
    state->block->memoryBudget = 0;
    state->block->stripData = nullptr;
    state->result = RESULT_CANCEL;
}

void IgnoreUnsupported(PluginState* /*state*/) {}

namespace {

using Handler = void (*)(PluginState*);

// The seventeen selectors. The unsupported ones come in three groups of
// four (5-8, 9-12, 13-16): the first two of each group cancel, the last
// two do nothing.
const Handler kHandlers[SEL_LAST + 1] = {
    ShowAboutBox,      PrepareRead,       StartRead,         ContinueRead,      FinishRead,
    CancelUnsupported, CancelUnsupported, IgnoreUnsupported, IgnoreUnsupported, CancelUnsupported,
    CancelUnsupported, IgnoreUnsupported, IgnoreUnsupported, CancelUnsupported, CancelUnsupported,
    IgnoreUnsupported, IgnoreUnsupported,
};

}  // namespace

void Dispatch(PluginState* state, int16_t selector, FormatParamBlock* block, int16_t* resultPtr) {
    state->block = block;
    state->result = RESULT_OK;
    if (selector >= 0 && selector <= SEL_LAST) {
        kHandlers[selector](state);
    } else {
        state->result = ERR_BAD_PARAMETERS;
    }
    *resultPtr = state->result;
}

ZUZ_EXPORT void ENTRYPOINT1(int16_t selector, FormatParamBlock* block, HostHandle* pluginData,
                            int16_t* resultPtr) {
    if (*pluginData == nullptr) {
        // SEL_ABOUT needs no state: show the box and leave the result word.
        if (selector == SEL_ABOUT) {
            ShowAboutBox(block);
            return;
        }
        *pluginData = block->allocHandle(static_cast<int32_t>(sizeof(PluginState)));
        if (*pluginData == nullptr) {
            *resultPtr = ERR_NO_MEMORY;
            return;
        }
        std::memset(**pluginData, 0, sizeof(PluginState));
    }
    Dispatch(HandleMemory<PluginState>(*pluginData), selector, block, resultPtr);
}
