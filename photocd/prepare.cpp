// SEL_READ_PREPARE: open the image, settle the options, describe the image.
#include <stdint.h>
#include <string.h>

#include "photocd/color_choice.h"
#include "photocd/library_status.h"
#include "photocd/pcdlib.h"
#include "photocd/read.h"
#include "plugin/results.h"
#include "ui/dialogs.h"

namespace {

// Highest orientation code the hand-off table of ContinueRead describes.
constexpr uint16_t kLastOrientation = 7;
// Smallest strip budget prepare leaves for the strip buffer.
constexpr int32_t kStripBudgetFloor = 65536;

// Copies a length-prefixed name (a length byte n, then n characters) into
// `buffer` (256 bytes) with a terminating zero.
void CopyPathName(uint8_t length, const char* chars, char* buffer) {
    memcpy(buffer, chars, length);
    buffer[length] = '\0';
}

// Undoes what prepare did when it fails: no image open, no allowance kept
// by the library, nothing for the host to read.
void FailPrepare(PluginState* state) {
    CloseImage(state);
    state->block->memoryBudget = 0;
    state->readActive = 0;
}

// Opens the image and settles the options: the stored ones, or new ones the
// options dialog fills. Leaves the outcome in state->result.
void OpenAndSettleOptions(PluginState* state) {
    state->result = TranslateLibraryStatus(OpenImage(state));

    if (state->result == RESULT_OK && state->block->optionsHandle == nullptr) {
        CreateReadOptions(state);
        if (state->result == RESULT_OK) {
            // The dialog fills the new options; it may itself have set
            // ERR_BAD_PARAMETERS when a group had no choice.
            if (!RunOptionsDialog(state) && state->result == RESULT_OK) {
                state->result = RESULT_CANCEL;
            }
        }
    }
}

// Splits the host's memory figure: a third goes to the library, the host
// then finds in memoryBudget what the library keeps, and what the library
// keeps is not the strip's.
void ShareMemory(PluginState* state) {
    FormatParamBlock* block = state->block;
    PcdSetMemoryLimit(block->memoryBudget / 3);
    // Through an aligned copy: the block's fields may sit unaligned.
    int32_t libraryKeeps = block->memoryBudget;
    PcdGetMemoryUsed(&libraryKeeps);
    block->memoryBudget = libraryKeeps;

    // Computed wide: the host's figure and the library's may be anything.
    int64_t budget = static_cast<int64_t>(state->stripBudget) - block->memoryBudget;
    if (budget < kStripBudgetFloor) {
        budget = kStripBudgetFloor;
    } else if (budget > INT32_MAX) {
        budget = INT32_MAX;
    }
    state->stripBudget = static_cast<int32_t>(budget);
}

// Hands the options to the library and takes the image's orientation and
// bounds at them. The codes go as they are: stored options are not
// validated.
void ApplyOptions(PluginState* state, int16_t colorChoice, int16_t resolution) {
    PcdSetColorMode(state->image, colorChoice);
    PcdSetResolution(state->image, resolution);
    PcdGetOrientation(state->image, &state->orientation);
    PcdResetOption(state->image, 0);
    ReadImageBounds(state->image, &state->sourceRect);
    state->rows = static_cast<int16_t>(state->sourceRect.bottom - state->sourceRect.top);
    state->columns = static_cast<int16_t>(state->sourceRect.right - state->sourceRect.left);
}

// The host may only ever receive strips that the hand-off table describes.
// An orientation above 7 has no hand-off, and bounds without pixels (an
// extent of 0 or less either way) have nothing to hand off.
bool CanHandOff(const PluginState* state) {
    return state->orientation <= kLastOrientation && state->rows > 0 && state->columns > 0;
}

// The image as the host stores it, and the rows the progress counts.
void DescribeImage(PluginState* state) {
    FormatParamBlock* block = state->block;
    if (state->orientation & 4) {
        block->imageRows = state->columns;
        block->imageColumns = state->rows;
    } else {
        block->imageRows = state->rows;
        block->imageColumns = state->columns;
    }

    state->progressTotal = state->rows;
    if (block->colorMode == MODE_LAB) {
        state->progressTotal = 2 * static_cast<int32_t>(state->rows);
    }
}

}  // namespace

void CloseImage(PluginState* state) {
    if (state->image != 0) {
        PcdClose(state->image);
        state->image = 0;
    }
}

int16_t OpenImage(PluginState* state) {
    if (state->image != 0) {
        CloseImage(state);
    }
    const FileSpec* file = state->block->fileSpec;
    char name[256];
    CopyPathName(file->pathLength, file->pathName, name);
    return PcdOpen(name, &state->image);
}

int16_t CreateReadOptions(PluginState* state) {
    FormatParamBlock* block = state->block;
    if (block->optionsHandle == nullptr) {
        HostHandle handle = block->allocHandle(static_cast<int32_t>(sizeof(ReadOptions)));
        if (handle == nullptr) {
            state->result = ERR_NO_MEMORY;
        } else {
            memset(HandleMemory<ReadOptions>(handle), 0, sizeof(ReadOptions));
            block->optionsHandle = handle;
        }
    }
    return state->result;
}

void ReadImageBounds(PcdImage image, StateRect* rect) {
    PcdRect bounds = {0, 0, 0, 0};
    PcdGetBounds(image, &bounds);
    rect->top = bounds.top;
    rect->left = bounds.left;
    rect->bottom = bounds.bottom;
    rect->right = bounds.right;
}

void PrepareRead(PluginState* state) {
    FormatParamBlock* block = state->block;
    block->stripData = nullptr;
    state->readActive = -1;
    // A new read has no strips until its start sizes them: the strip size
    // and buffer an earlier read left (freed by its finish, or replaced by
    // this read's start) are never read into.
    state->rowsPerStrip = 0;

    OpenAndSettleOptions(state);
    if (state->result != RESULT_OK) {
        FailPrepare(state);
        return;
    }

    state->stripBudget = block->memoryBudget;
    const ReadOptions* options = HandleMemory<ReadOptions>(block->optionsHandle);
    const int16_t colorChoice = options->colorChoice;
    const int16_t resolution = options->resolution;
    block->colorMode = ColorModeOfChoice(colorChoice);

    ShareMemory(state);
    ApplyOptions(state, colorChoice, resolution);

    // An image that cannot be handed off cannot be read: the read ends here
    // as any failed prepare does (image closed, memoryBudget 0, readActive
    // 0), the library's allowance taken back as finish would.
    if (!CanHandOff(state)) {
        state->result = ERR_CANNOT_READ;
        FailPrepare(state);
        PcdSetMemoryLimit(0);
        return;
    }

    DescribeImage(state);
}
