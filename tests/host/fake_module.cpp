// The fake format module.
#include "fake_module.h"

#include <cstring>

#include "zuzezavu/results.h"

namespace fakemodule {
namespace {

struct ReadState {
    bool active = false;
    int pixelBytes = 3;
    int32_t rowBytes = 0;
    BufferHandle buffer = 0;
    uint8_t* strip = nullptr;
    int top = 0, bottom = 0;  // current stored rows
    int stripIndex = -1;
};

Config config;
Record record;
ReadState state;

uint8_t DefaultPixel(int r, int c, int k) {
    return static_cast<uint8_t>(r * 31 + c * 7 + k * 89);
}

void Prepare(FormatParamBlock* b, int16_t* result) {
    b->stripData = nullptr;
    record.memoryBudget = b->memoryBudget;
    if (config.prepareResult != 0) {
        b->memoryBudget = 0;
        *result = config.prepareResult;
        return;
    }
    if (b->optionsHandle == nullptr) {
        if (!config.runDialog) {
            b->memoryBudget = 0;
            *result = RESULT_CANCEL;  // as when the dialog cannot be created
            return;
        }
        HostHandle h = b->allocHandle(4);
        auto* o = static_cast<int16_t*>(*h);
        o[0] = config.dialogChoice[0];
        o[1] = config.dialogChoice[1];
        b->optionsHandle = h;
        record.dialogRan = true;
    }
    const auto* o = static_cast<const int16_t*>(*b->optionsHandle);
    record.optionsColor = o[0];
    record.optionsResolution = o[1];
    b->colorMode = o[0] == CHOICE_GRAY ? MODE_GRAY : o[0] == CHOICE_LAB ? MODE_LAB : MODE_RGB;
    const bool exchanged = (config.orientation & 4) != 0;
    b->imageRows = static_cast<int16_t>(exchanged ? config.columns : config.rows);
    b->imageColumns = static_cast<int16_t>(exchanged ? config.rows : config.columns);
    b->memoryBudget /= 3;
    state = ReadState{};
    state.active = true;
}

void Start(FormatParamBlock* b, int16_t* result) {
    b->stripData = nullptr;
    if (!state.active)
        return;
    switch (b->colorMode) {
        case MODE_GRAY:
            b->colorMode = MODE_INDEXED;
            b->planeCount = 1;
            b->planeOrder[0] = 0;
            b->lastPlane = 0;
            for (int i = 0; i < 256; ++i)
                b->paletteRed[i] = b->paletteGreen[i] = b->paletteBlue[i] = static_cast<uint8_t>(i);
            state.pixelBytes = 1;
            break;
        case MODE_RGB:
            b->planeCount = 3;
            b->planeOrder[0] = 2, b->planeOrder[1] = 1, b->planeOrder[2] = 0;
            b->lastPlane = 2;
            state.pixelBytes = 3;
            break;
        default:
            b->planeCount = 3;
            b->planeOrder[0] = 0, b->planeOrder[1] = 1, b->planeOrder[2] = 2;
            b->lastPlane = 2;
            state.pixelBytes = 3;
            break;
    }
    b->bitsPerSample = 8;
    b->planeStep = 1;
    b->firstPlane = 0;
    state.rowBytes = (config.columns * state.pixelBytes + 3) & ~3;
    if (config.startResult != 0) {
        *result = config.startResult;
        state.active = false;
        return;
    }
    const int16_t status =
        b->bufferServices->allocBuffer(config.rowsPerStrip * state.rowBytes, &state.buffer);
    if (status != 0) {
        *result = status;
        state.active = false;
        return;
    }
    state.strip = static_cast<uint8_t*>(b->bufferServices->lockBuffer(state.buffer, 1));
    b->stripData = state.strip;
}

void Continue(FormatParamBlock* b, int16_t* result) {
    if (!state.active) {
        b->stripData = nullptr;
        return;
    }
    const int H = config.rows, W = config.columns;
    if (!(config.endless && state.bottom >= H)) {
        state.top = state.bottom;
        state.bottom = std::min(state.top + config.rowsPerStrip, H);
    } else {
        state.top = 0;
        state.bottom = std::min(config.rowsPerStrip, H);
    }
    const int n = state.bottom - state.top;
    if (n == 0) {
        b->stripData = nullptr;
        return;
    }
    ++state.stripIndex;
    if (config.abortAware && b->testAbort() != 0)
        *result = RESULT_CANCEL;
    if (state.stripIndex == config.continueResultAt)
        *result = config.continueResult;
    auto pixel = config.pixel ? config.pixel : DefaultPixel;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < W; ++c) {
            uint8_t* p = state.strip + r * state.rowBytes + c * state.pixelBytes;
            for (int j = 0; j < state.pixelBytes; ++j) {
                const int k = b->colorMode == MODE_RGB ? 2 - j : j;
                p[j] = pixel(state.top + r, c, k);
            }
        }
    }
    const int T = state.top, B = state.bottom, p = state.pixelBytes, rb = state.rowBytes;
    int16_t rect[4] = {0, 0, 0, 0};
    int32_t start = 0, columnStep = 0, rowStep = 0;
    switch (config.orientation) {
        case 0:
            rect[0] = T, rect[1] = 0, rect[2] = B, rect[3] = W;
            start = 0;
            columnStep = p;
            rowStep = rb;
            break;
        case 1:
            rect[0] = H - B, rect[1] = 0, rect[2] = H - T, rect[3] = W;
            start = (n - 1) * rb;
            columnStep = p;
            rowStep = -rb;
            break;
        case 2:
            rect[0] = T, rect[1] = 0, rect[2] = B, rect[3] = W;
            start = (W - 1) * p;
            columnStep = -p;
            rowStep = rb;
            break;
        case 3:
            rect[0] = H - B, rect[1] = 0, rect[2] = H - T, rect[3] = W;
            start = (W - 1) * p + (n - 1) * rb;
            columnStep = -p;
            rowStep = -rb;
            break;
        case 4:
            rect[0] = 0, rect[1] = T, rect[2] = W, rect[3] = B;
            start = (W - 1) * p;
            columnStep = rb;
            rowStep = -p;
            break;
        case 5:
            rect[0] = 0, rect[1] = T, rect[2] = W, rect[3] = B;
            start = 0;
            columnStep = rb;
            rowStep = p;
            break;
        case 6:
            rect[0] = 0, rect[1] = H - B, rect[2] = W, rect[3] = H - T;
            start = (W - 1) * p + (n - 1) * rb;
            columnStep = -rb;
            rowStep = -p;
            break;
        case 7:
            rect[0] = 0, rect[1] = H - B, rect[2] = W, rect[3] = H - T;
            start = (n - 1) * rb;
            columnStep = -rb;
            rowStep = p;
            break;
    }
    if (config.badRect)
        rect[2] = static_cast<int16_t>(rect[2] + 1);
    std::memcpy(b->stripRect, rect, sizeof rect);
    b->stripData = state.strip + start;
    b->columnStep = static_cast<int16_t>(columnStep);
    b->rowStep = rowStep;
}

void Finish(FormatParamBlock* b) {
    b->stripData = nullptr;
    if (state.buffer != 0) {
        b->bufferServices->unlockBuffer(state.buffer);
        b->bufferServices->freeBuffer(state.buffer);
        state.buffer = 0;
        record.bufferFreed = true;
    }
    state.active = false;
}

}  // namespace

Config& Settings() {
    return config;
}
Record& Seen() {
    return record;
}
void Reset() {
    config = Config{};
    record = Record{};
    state = ReadState{};
}

void Entry(int16_t selector, FormatParamBlock* block, HostHandle* pluginData, int16_t* result) {
    record.selectors.push_back(selector);
    if (*pluginData == nullptr)
        *pluginData = block->allocHandle(64);
    *result = RESULT_OK;
    switch (selector) {
        case SEL_READ_PREPARE:
            Prepare(block, result);
            break;
        case SEL_READ_START:
            Start(block, result);
            break;
        case SEL_READ_CONTINUE:
            Continue(block, result);
            break;
        case SEL_READ_FINISH:
            Finish(block);
            break;
        default:
            break;
    }
}

host::LoadedModule Module() {
    host::LoadedModule m;
    m.instance = 0;
    m.path = "fake";
    m.entryPoint = Entry;
    return m;
}

uint8_t Upright(int o, int H, int W, int y, int x, int k, uint8_t (*pixel)(int, int, int)) {
    auto s = pixel ? pixel : DefaultPixel;
    switch (o) {
        case 0:
            return s(y, x, k);  // as stored
        case 1:
            return s(H - 1 - y, x, k);  // flipped top to bottom
        case 2:
            return s(y, W - 1 - x, k);  // mirrored left to right
        case 3:
            return s(H - 1 - y, W - 1 - x, k);  // half a turn
        case 4:
            return s(x, W - 1 - y, k);  // quarter turn counter-clockwise
        case 5:
            return s(x, y, k);  // rows and columns exchanged
        case 6:
            return s(H - 1 - x, W - 1 - y, k);  // the other diagonal
        case 7:
            return s(H - 1 - x, y, k);  // quarter turn clockwise
    }
    return 0;
}

}  // namespace fakemodule
