/* read.h - the read selectors and their helpers. */
#ifndef ZUZ_PHOTOCD_READ_H
#define ZUZ_PHOTOCD_READ_H

#include "plugin/plugin_state.h"

void PrepareRead(PluginState* state);
void StartRead(PluginState* state);
void ContinueRead(PluginState* state);
void FinishRead(PluginState* state);

int16_t OpenImage(PluginState* state);
void CloseImage(PluginState* state);
int16_t CreateReadOptions(PluginState* state);
void ReadImageBounds(PcdImage image, StateRect* rect);
int16_t ReadStrip(PcdImage image, const StateRect* rect, uint8_t* stripPtr, int32_t rowBytes);

extern "C" int16_t AbortCallback(void* userData);
extern "C" void ProgressCallback(int16_t done, int16_t total, void* userData);

#endif
