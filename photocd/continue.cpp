// SEL_READ_CONTINUE: read the next strip and describe it to the host in the
// image's orientation.
#include <stdint.h>

#include "color/lab.h"
#include "photocd/pcdlib.h"
#include "photocd/read.h"
#include "plugin/results.h"

namespace {

// Tells the host where the strip's pixels lie in its upright image. The
// strip buffer holds stripRows rows of rowBytes bytes, top row first; the
// host finds its pixel (y, x) at stripData + (y - stripRect.top) * rowStep +
// (x - stripRect.left) * columnStep. T, B: the strip's first and after-last
// stored row; n rows; W x H the stored image; p bytes per pixel; r bytes per
// row. Codes 4 to 7 exchange rows and columns, so their strips are column
// bands of the host's image. Codes 1, 3, 6, 7 deliver their bands from the
// far end of the host's image towards its start.
void DescribeStrip(PluginState* state) {
    FormatParamBlock* block = state->block;
    const int16_t T = state->stripBounds.top;
    const int16_t B = state->stripBounds.bottom;
    const int32_t n = state->stripRows;
    const int16_t W = state->columns;
    const int16_t H = state->rows;
    const int32_t p = state->pixelBytes;
    const int32_t r = state->rowBytes;
    const int16_t rLow = static_cast<int16_t>(r & 0xFFFF);  // the 16-bit column step
    const int32_t lastColumn = (static_cast<int32_t>(W) - 1) * p;
    const int32_t lastRow = (n - 1) * r;

    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
    int32_t start = 0;
    int16_t columnStep = 0;
    int32_t rowStep = 0;
    switch (state->orientation) {
        case 0:  // as stored
            top = T, left = 0, bottom = B, right = W;
            start = 0, columnStep = static_cast<int16_t>(p), rowStep = r;
            break;
        case 1:  // flipped top to bottom
            top = H - B, left = 0, bottom = H - T, right = W;
            start = lastRow, columnStep = static_cast<int16_t>(p), rowStep = -r;
            break;
        case 2:  // mirrored left to right
            top = T, left = 0, bottom = B, right = W;
            start = lastColumn, columnStep = static_cast<int16_t>(-p), rowStep = r;
            break;
        case 3:  // half a turn
            top = H - B, left = 0, bottom = H - T, right = W;
            start = lastColumn + lastRow, columnStep = static_cast<int16_t>(-p), rowStep = -r;
            break;
        case 4:  // a quarter turn counter-clockwise
            top = 0, left = T, bottom = W, right = B;
            start = lastColumn, columnStep = rLow, rowStep = -p;
            break;
        case 5:  // rows and columns exchanged
            top = 0, left = T, bottom = W, right = B;
            start = 0, columnStep = rLow, rowStep = p;
            break;
        case 6:  // exchanged across the other diagonal
            top = 0, left = H - B, bottom = W, right = H - T;
            start = lastColumn + lastRow, columnStep = static_cast<int16_t>(-rLow), rowStep = -p;
            break;
        case 7:  // a quarter turn clockwise
            top = 0, left = H - B, bottom = W, right = H - T;
            start = lastRow, columnStep = static_cast<int16_t>(-rLow), rowStep = p;
            break;
        default:
            // Prepare refuses other codes, so no read gets here with one;
            // nothing is written for them.
            return;
    }
    block->stripRect[0] = top;
    block->stripRect[1] = left;
    block->stripRect[2] = bottom;
    block->stripRect[3] = right;
    block->stripData = state->stripPtr + start;
    block->columnStep = columnStep;
    block->rowStep = rowStep;
}

}  // namespace

int16_t ReadStrip(PcdImage image, const StateRect* rect, uint8_t* stripPtr, int32_t rowBytes) {
    const PcdRect libraryRect = {rect->left, rect->top, rect->right, rect->bottom};
    const int32_t lastRow = static_cast<int32_t>(rect->bottom) - rect->top - 1;
    uint8_t* bottomRow = stripPtr + static_cast<intptr_t>(lastRow) * rowBytes;
    return PcdReadRect(image, &libraryRect, bottomRow, -rowBytes);
}

void ContinueRead(PluginState* state) {
    FormatParamBlock* block = state->block;
    if (state->readActive == 0) {
        block->stripData = nullptr;
        return;
    }

    StateRect& bounds = state->stripBounds;
    bounds.top = bounds.bottom;
    int32_t bottom = static_cast<int32_t>(bounds.top) + state->rowsPerStrip;
    if (bottom > state->rows) {
        bottom = state->rows;
    }
    bounds.bottom = static_cast<int16_t>(bottom);
    state->stripRows = static_cast<int16_t>(bounds.bottom - bounds.top);
    state->sourceRect.top = state->sourceRect.bottom;
    state->sourceRect.bottom = static_cast<int16_t>(state->sourceRect.top + state->stripRows);

    if (state->stripRows == 0) {
        block->stripData = nullptr;
    } else {
        // The callbacks find the state through the address registered with
        // them. The host may move the state's memory between calls, so the
        // address of this call is registered again before the library reads.
        PcdSetAbortProc(state->image, AbortCallback, state);
        PcdSetProgressProc(state->image, ProgressCallback, state);

        state->result = TranslateLibraryStatus(
            ReadStrip(state->image, &state->sourceRect, state->stripPtr, state->rowBytes));
        state->rowsDone += state->stripRows;
        if (block->colorMode == MODE_LAB && state->labTables != nullptr) {
            ConvertLabStrip(state, state->stripPtr, state->stripRows,
                            static_cast<int16_t>(state->sourceRect.right - state->sourceRect.left),
                            state->rowBytes);
        }
        DescribeStrip(state);
    }

    block->reportProgress(state->rowsDone, state->progressTotal);
}
