// SEL_READ_CONTINUE: read the next strip, convert it to Lab row by row
// under the host's abort test and progress report, and describe it to the
// host in the image's orientation.
#include <stdint.h>

#include <iterator>

#include "color/lab.h"
#include "photocd/library_status.h"
#include "photocd/pcdlib.h"
#include "photocd/read.h"
#include "plugin/results.h"

namespace {

void SetStripRect(FormatParamBlock* block, int16_t top, int16_t left, int16_t bottom,
                  int16_t right) {
    block->stripRect[0] = top;
    block->stripRect[1] = left;
    block->stripRect[2] = bottom;
    block->stripRect[3] = right;
}

// How each orientation code walks the stored strip to deliver the host's
// pixels: whether host rows run along stored columns (codes 4 to 7, whose
// strips are column bands of the host's image), whether the host's pixels
// of a row go against the stored pixel order, and whether its bands run
// against the stored row order (codes 1, 3, 6, 7 deliver their bands from
// the far end of the host's image towards its start).
struct Walk {
    bool exchanged;
    bool pixelsBackward;
    bool rowsBackward;
};
constexpr Walk kWalks[] = {
    {false, false, false},  // 0: as stored
    {false, false, true},   // 1: flipped top to bottom
    {false, true, false},   // 2: mirrored left to right
    {false, true, true},    // 3: half a turn
    {true, true, false},    // 4: a quarter turn counter-clockwise
    {true, false, false},   // 5: rows and columns exchanged
    {true, true, true},     // 6: exchanged across the other diagonal
    {true, false, true},    // 7: a quarter turn clockwise
};

// Tells the host where the strip's pixels lie in its upright image. The
// strip buffer holds stripRows rows of rowBytes bytes, top row first; the
// host finds its pixel (y, x) at stripData + (y - stripRect.top) * rowStep +
// (x - stripRect.left) * columnStep. T, B: the strip's first and after-last
// stored row; W x H the stored image; p bytes per pixel; r bytes per row.
void DescribeStrip(PluginState* state) {
    // Prepare refuses other codes, so no read gets here with one; nothing
    // is written for them.
    if (state->orientation >= std::size(kWalks)) {
        return;
    }
    const Walk walk = kWalks[state->orientation];
    FormatParamBlock* block = state->block;
    const int16_t T = state->stripBounds.top;
    const int16_t B = state->stripBounds.bottom;
    const int16_t W = state->columns;
    const int16_t H = state->rows;
    const int32_t p = state->pixelBytes;
    const int32_t r = state->rowBytes;

    // The band's first and after-last line in the host's image.
    const int16_t firstLine = walk.rowsBackward ? H - B : T;
    const int16_t endLine = walk.rowsBackward ? H - T : B;
    // Steps within the stored strip, and the byte of the host's first pixel.
    const int32_t pixelStep = walk.pixelsBackward ? -p : p;
    const int32_t lineStep = walk.rowsBackward ? -r : r;
    int32_t start = 0;
    if (walk.pixelsBackward) {
        start += (static_cast<int32_t>(W) - 1) * p;
    }
    if (walk.rowsBackward) {
        start += (static_cast<int32_t>(state->stripRows) - 1) * r;
    }

    if (walk.exchanged) {
        SetStripRect(block, 0, firstLine, W, endLine);
        block->columnStep = static_cast<int16_t>(lineStep);  // the 16-bit column step
        block->rowStep = pixelStep;
    } else {
        SetStripRect(block, firstLine, 0, endLine, W);
        block->columnStep = static_cast<int16_t>(pixelStep);
        block->rowStep = lineStep;
    }
    block->stripData = state->stripPtr + start;
}

}  // namespace

int16_t ReadStrip(PcdImage image, const StateRect* rect, uint8_t* stripPtr, int32_t rowBytes) {
    const PcdRect libraryRect = {rect->left, rect->top, rect->right, rect->bottom};
    const int32_t lastRow = static_cast<int32_t>(rect->bottom) - rect->top - 1;
    uint8_t* bottomRow = stripPtr + static_cast<intptr_t>(lastRow) * rowBytes;
    return PcdReadRect(image, &libraryRect, bottomRow, -rowBytes);
}

void ConvertLabStrip(PluginState* state, uint8_t* firstRow, int16_t rowCount, int16_t pixelsPerRow,
                     int32_t rowStep) {
    const LabTables* tables = HandleMemory<const LabTables>(state->labTables);
    // A negative width would read as a count near 65536 and run far past
    // the row: it converts nothing.
    const uint16_t pixels = pixelsPerRow > 0 ? static_cast<uint16_t>(pixelsPerRow) : 0;
    uint8_t* row = firstRow;
    for (int16_t i = 0; i < rowCount; ++i) {
        if (state->block->testAbort() != 0) {
            state->result = RESULT_CANCEL;
            return;
        }
        ConvertYccToLab(row, pixels, tables);
        row += rowStep;
        state->rowsDone += 1;
        state->block->reportProgress(state->rowsDone, state->progressTotal);
    }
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
