// SEL_READ_FINISH: hand the library's resources back and free the read's
// memory, after a complete, cancelled or failed read alike.
#include "photocd/pcdlib.h"
#include "photocd/read.h"

void FinishRead(PluginState* state) {
    FormatParamBlock* block = state->block;
    block->stripData = nullptr;

    // A start that failed cleared readActive but left its image open, the
    // callbacks registered and the library's allowance in place. Hand those
    // back here as well: a host may free the state after a failed use, and
    // an image left to the next prepare would then hold one of the
    // library's image slots for good.
    if (state->readActive != 0 || state->image != 0) {
        PcdSetAbortProc(state->image, nullptr, nullptr);
        PcdSetProgressProc(state->image, nullptr, nullptr);
        CloseImage(state);
        PcdSetMemoryLimit(0);
        state->readActive = 0;
    }
    if (state->labTables != nullptr) {
        block->freeHandle(state->labTables);
        state->labTables = nullptr;
    }
    if (state->stripHandle != 0) {
        block->bufferServices->unlockBuffer(state->stripHandle);
        block->bufferServices->freeBuffer(state->stripHandle);
        state->stripHandle = 0;
    }
}
