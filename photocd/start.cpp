// SEL_READ_START: pixel format, Lab tables, library callbacks, strip buffer.
#include <stdint.h>

#include "color/lab.h"
#include "photocd/pcdlib.h"
#include "photocd/read.h"
#include "plugin/results.h"

namespace {

// The most bytes a strip buffer takes unless a single row is longer: one
// 64 KiB segment.
constexpr int32_t kStripBytesLimit = 65536;
constexpr int32_t kLabTablesSize = static_cast<int32_t>(sizeof(LabTables));
static_assert(kLabTablesSize == 16444, "LabTables record size");

// Three interleaved 8-bit planes; host plane k is byte order[k] of a pixel.
void SetThreePlanes(PluginState* state, int16_t first, int16_t second, int16_t third) {
    FormatParamBlock* block = state->block;
    block->bitsPerSample = 8;
    block->planeCount = 3;
    block->planeStep = 1;
    block->planeOrder[0] = first;
    block->planeOrder[1] = second;
    block->planeOrder[2] = third;
    block->firstPlane = 0;
    block->lastPlane = 2;
    state->pixelBytes = 3;
}

void SetPixelFormat(PluginState* state) {
    FormatParamBlock* block = state->block;
    switch (block->colorMode) {
        case MODE_GRAY:
            // Gray reaches the host as one indexed plane over an identity
            // gray palette.
            block->colorMode = MODE_INDEXED;
            block->bitsPerSample = 8;
            block->planeCount = 1;
            block->planeStep = 1;
            block->planeOrder[0] = 0;
            block->firstPlane = 0;
            block->lastPlane = 0;
            for (int i = 0; i < 256; ++i) {
                block->paletteRed[i] = static_cast<uint8_t>(i);
                block->paletteGreen[i] = static_cast<uint8_t>(i);
                block->paletteBlue[i] = static_cast<uint8_t>(i);
            }
            state->pixelBytes = 1;
            break;
        case MODE_RGB:
            // The library delivers blue, green, red: host plane red is byte 2.
            SetThreePlanes(state, 2, 1, 0);
            break;
        case MODE_LAB:
            // The conversion leaves L, a, b in byte order.
            SetThreePlanes(state, 0, 1, 2);
            break;
        default:
            // Prepare leaves one of the three; nothing is written otherwise.
            break;
    }
}

// The conversion record of a Lab read, built before the first strip; its
// bytes come out of the strip budget.
void CreateLabTables(PluginState* state) {
    FormatParamBlock* block = state->block;
    state->stripBudget -= kLabTablesSize;
    state->labTables = block->allocHandle(kLabTablesSize);
    if (state->labTables == nullptr) {
        state->result = ERR_NO_MEMORY;
    } else {
        block->reportProgress(0, 100);
        BuildLabTables(HandleMemory<LabTables>(state->labTables));
    }
}

// The library's output layout and callbacks.
void AttachToLibrary(PluginState* state) {
    PcdSetOutputLayout(state->image, state->block->planeStep, state->pixelBytes);
    PcdSetAbortProc(state->image, AbortCallback, state);
    PcdSetProgressProc(state->image, ProgressCallback, state);
}

// The library's row figure rounded up to a multiple of 4, in unsigned
// arithmetic so that no figure overflows (the largest ones come out
// negative: unusable). Fails the start when the figure cannot serve; returns
// whether it can hold a row.
bool SettleRowBytes(PluginState* state) {
    PcdGetRowBytes(state->image, state->columns, &state->rowBytes);
    state->rowBytes =
        static_cast<int32_t>((static_cast<uint32_t>(state->rowBytes) + 3u) & ~uint32_t{3});
    // A row figure that cannot hold the row's pixels (0 among them) would
    // let the library write past the strip buffer and leaves nothing to
    // divide the strip by: the image cannot be read.
    const int32_t pixelRowBytes =
        static_cast<int32_t>(state->columns) * static_cast<int32_t>(state->pixelBytes);
    const bool rowUsable = state->rowBytes > 0 && state->rowBytes >= pixelRowBytes;
    // Strips of a turned image go to the host with the row figure as their
    // 16-bit column step, which must hold it.
    const bool stepUsable = (state->orientation & 4) == 0 || state->rowBytes <= INT16_MAX;
    if ((!rowUsable || !stepUsable) && state->result == RESULT_OK) {
        state->result = ERR_CANNOT_READ;
    }
    return rowUsable;
}

// Rows per strip from the budget (at most one segment, at most the image),
// at least 1; the strip position before the first strip.
void SizeStrips(PluginState* state, bool rowUsable) {
    const uint32_t imageBytes =
        static_cast<uint32_t>(state->rowBytes) * static_cast<uint32_t>(state->rows);
    if (state->stripBudget > kStripBytesLimit) {
        state->stripBudget = kStripBytesLimit;
    }
    uint32_t stripBytes = static_cast<uint32_t>(state->stripBudget);
    if (imageBytes < stripBytes) {
        stripBytes = imageBytes;
    }
    uint32_t rowsPerStrip = 0;
    if (rowUsable) {
        rowsPerStrip = stripBytes / static_cast<uint32_t>(state->rowBytes);
    }
    state->rowsPerStrip = static_cast<int16_t>(rowsPerStrip & 0xFFFF);
    if (state->rowsPerStrip < 1) {
        state->rowsPerStrip = 1;
    }

    state->stripBounds.top = 0;
    state->stripBounds.left = 0;
    state->stripBounds.bottom = 0;
    state->stripBounds.right = state->columns;
    state->sourceRect.bottom = state->sourceRect.top;
}

// The strip buffer, allocated and locked while the start has not failed; a
// buffer left by a refused allocation is freed.
void CreateStripBuffer(PluginState* state) {
    FormatParamBlock* block = state->block;
    if (state->result == RESULT_OK) {
        // The low 32 bits of the size, in unsigned arithmetic: repeated
        // starts may have sized a strip beyond 32 signed bits.
        const uint32_t bytes =
            static_cast<uint32_t>(state->rowsPerStrip) * static_cast<uint32_t>(state->rowBytes);
        state->result =
            block->bufferServices->allocBuffer(static_cast<int32_t>(bytes), &state->stripHandle);
    }
    if (state->result == RESULT_OK) {
        state->stripPtr =
            static_cast<uint8_t*>(block->bufferServices->lockBuffer(state->stripHandle, 1));
        block->stripData = state->stripPtr;
    } else if (state->stripHandle != 0) {
        block->bufferServices->freeBuffer(state->stripHandle);
        state->stripHandle = 0;
    }
}

}  // namespace

extern "C" int16_t AbortCallback(void* userData) {
    PluginState* state = static_cast<PluginState*>(userData);
    return static_cast<int16_t>(static_cast<uint8_t>(state->block->testAbort()));
}

// The library's fraction of the strip being read, added to the rows done
// before it. A total of 0 carries no fraction: the report is then the rows
// done before the strip, as if nothing of it had been read yet.
extern "C" void ProgressCallback(int16_t done, int16_t total, void* userData) {
    PluginState* state = static_cast<PluginState*>(userData);
    int32_t part = 0;
    if (total != 0) {
        part = (static_cast<int32_t>(state->stripRows) * static_cast<int32_t>(done)) /
               static_cast<int32_t>(total);
    }
    state->block->reportProgress(state->rowsDone + part, state->progressTotal);
}

void StartRead(PluginState* state) {
    FormatParamBlock* block = state->block;
    block->stripData = nullptr;
    if (state->readActive == 0) {
        return;
    }

    SetPixelFormat(state);
    if (block->colorMode == MODE_LAB) {
        CreateLabTables(state);
    }
    AttachToLibrary(state);
    const bool rowUsable = SettleRowBytes(state);
    SizeStrips(state, rowUsable);
    CreateStripBuffer(state);

    state->rowsDone = 0;
    if (state->result != RESULT_OK) {
        state->readActive = 0;
    }
}
