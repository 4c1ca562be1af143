/* read.h - the read selectors and their helpers.
 *
 * A read is one SEL_READ_PREPARE, one SEL_READ_START, SEL_READ_CONTINUE
 * until the block's stripData comes back null, and one SEL_READ_FINISH.
 * Each handler leaves its outcome in state->result.
 *
 * Images the hand-off cannot describe are refused before the host sees a
 * strip: an orientation code above 7 or bounds without pixels fail the
 * prepare with ERR_CANNOT_READ; a row figure from the library that is 0,
 * negative or too small for the row's pixels, or (for a turned image) too
 * large for the 16-bit column step, fails the start with ERR_CANNOT_READ.
 */
#ifndef ZUZ_PHOTOCD_READ_H
#define ZUZ_PHOTOCD_READ_H

#include "plugin/plugin_state.h"

/* SEL_READ_PREPARE: opens the file, settles the options (running the
 * options dialog when the block has none), applies them to the library and
 * writes colorMode, memoryBudget, imageRows and imageColumns. Until the
 * read's start, continue delivers no strip. */
void PrepareRead(PluginState* state);
/* SEL_READ_START: pixel format, Lab tables, output layout, callbacks, strip
 * size and the locked strip buffer. */
void StartRead(PluginState* state);
/* SEL_READ_CONTINUE: the next strip, described in the image's orientation;
 * stripData null when no rows remain. */
void ContinueRead(PluginState* state);
/* SEL_READ_FINISH: callbacks detached, image closed, allowance taken back,
 * tables and buffer freed (each only when present). */
void FinishRead(PluginState* state);

/* Opens the file the block's fileSpec names into state->image (closing an
 * image left open first); returns the library's status untranslated. */
int16_t OpenImage(PluginState* state);
/* Closes state->image when one is open and sets it to 0. */
void CloseImage(PluginState* state);
/* Gives the block a zeroed ReadOptions when it has none; returns result
 * (ERR_NO_MEMORY when the handle cannot be had). */
int16_t CreateReadOptions(PluginState* state);
/* The library's bounds in the state's order: top, left, bottom, right. */
void ReadImageBounds(PcdImage image, StateRect* rect);
/* Reads the library rectangle `rect` into the strip buffer, its top row
 * first, rows rowBytes apart; returns the library's status. */
int16_t ReadStrip(PcdImage image, const StateRect* rect, uint8_t* stripPtr, int32_t rowBytes);

/* The second half of a Lab read's progress: converts rowCount rows of
 * pixelsPerRow pixels, rowStep bytes apart from firstRow, in place to Lab
 * with the state's tables (found afresh through their handle). Before each
 * row the host's abort test runs; a stop leaves RESULT_CANCEL and the rows
 * not yet converted. After each row rowsDone grows by 1 and is reported. A
 * width of 0 or less converts nothing but the rows are still counted. */
void ConvertLabStrip(PluginState* state, uint8_t* firstRow, int16_t rowCount, int16_t pixelsPerRow,
                     int32_t rowStep);

/* The library's abort procedure: the host's abort test (low 8 bits). */
extern "C" int16_t AbortCallback(void* userData);
/* The library's progress procedure: rows done before the strip plus the
 * library's fraction of the strip; a total of 0 adds nothing. */
extern "C" void ProgressCallback(int16_t done, int16_t total, void* userData);

#endif
