/* plugin_state.h - the module's per-use state. */
#ifndef ZUZ_PLUGIN_PLUGIN_STATE_H
#define ZUZ_PLUGIN_PLUGIN_STATE_H

#include <stdint.h>

#include "photocd/pcdlib.h"
#include "zuzezavu/host_block.h"

/* A rectangle in the state's order: top, left, bottom, right. */
struct StateRect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

/* Everything that survives from one ENTRYPOINT1 call to the next while an
 * image is prepared, started, read strip by strip and finished. Created
 * zero-filled on the first call of a use; zero means "nothing". */
struct PluginState {
    FormatParamBlock* block;  /* the block of the current call (dispatch) */
    int16_t result;           /* result of the current call (dispatch resets it) */
    PcdImage image;           /* the open image; 0 = none */
    int32_t readActive;       /* -1 from prepare until a failure or finish */
    HostHandle labTables;     /* LabTables of a Lab read; 0 = none */
    uint16_t orientation;     /* 0..7; bit value 4 exchanges rows and columns */
    StateRect sourceRect;     /* library rows of the current strip */
    int16_t rows;             /* image rows as the library delivers them */
    int16_t columns;          /* image columns as the library delivers them */
    StateRect stripBounds;    /* current strip, zero-based */
    int16_t pixelBytes;       /* 1 gray, 3 RGB and Lab */
    uint8_t* stripPtr;        /* locked strip buffer (valid while stripHandle) */
    BufferHandle stripHandle; /* strip buffer; 0 = none */
    int32_t rowBytes;         /* bytes per buffer row, a multiple of 4 */
    int32_t stripBudget;      /* bytes the strip buffer may take */
    int16_t rowsPerStrip;     /* at least 1 */
    int16_t stripRows;        /* rows in the current strip; 0 when exhausted */
    int32_t rowsDone;         /* progress count */
    int32_t progressTotal;    /* rows, twice the rows in Lab mode */
};

/* The memory behind a HostHandle: the master pointer's target. */
template <typename T>
inline T* HandleMemory(HostHandle handle) {
    return static_cast<T*>(*handle);
}

#endif
