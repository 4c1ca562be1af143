// fake_module.h - an in-process stand-in for the format module's entry
// point, for tests of the host's read loop: it delivers a stored image in
// strips described exactly as the module describes them for each of the
// eight orientations, and can be told to misbehave.
#ifndef QVHOST_TESTS_FAKE_MODULE_H
#define QVHOST_TESTS_FAKE_MODULE_H

#include <cstdint>
#include <string>
#include <vector>

#include "host/module.h"

namespace fakemodule {

struct Config {
    int rows = 12;  // stored image, as the library delivers it
    int columns = 10;
    int orientation = 0;
    int16_t colorMode = 3;  // MODE_RGB, MODE_GRAY or MODE_LAB after prepare
    int rowsPerStrip = 5;
    // pixel byte k of stored row r, column c
    uint8_t (*pixel)(int r, int c, int k) = nullptr;
    int16_t prepareResult = 0;
    int16_t startResult = 0;
    int16_t continueResultAt = -1;  // strip index whose continue fails (-1 none)
    int16_t continueResult = 0;
    bool endless = false;    // never returns null stripData
    bool badRect = false;    // describes a strip outside the image
    bool abortAware = true;  // asks testAbort once per strip
    bool runDialog = false;  // with optionsHandle 0: "chooses" dialogChoice
    int16_t dialogChoice[2] = {2, 3};
};

// What the fake saw.
struct Record {
    std::vector<int16_t> selectors;
    int16_t optionsColor = -1, optionsResolution = -1;  // options handed in
    int32_t memoryBudget = 0;
    bool dialogRan = false;
    bool bufferFreed = false;
};

Config& Settings();
Record& Seen();
void Reset();

// The entry point, with the arguments of ENTRYPOINT1.
void Entry(int16_t selector, FormatParamBlock* block, HostHandle* pluginData, int16_t* result);

// A LoadedModule whose entry point is Entry.
host::LoadedModule Module();

// The reference: the host image's pixel (y, x, k) for orientation o of a
// stored image of `rows` x `columns`, by the geometric meaning of each
// orientation (not by the strip description).
uint8_t Upright(int orientation, int rows, int columns, int y, int x, int k,
                uint8_t (*pixel)(int r, int c, int k));

}  // namespace fakemodule

#endif
