// request.h - one rectangle read: what to decode, the caller's output
// layout and callbacks.
#ifndef PCDLIB_SRC_REQUEST_H
#define PCDLIB_SRC_REQUEST_H

#include <cstdint>

#include "format.h"
#include "pcdlib/pcdlib.h"

namespace pcd {

struct RectRequest {
    int level = kLevelBase;
    int colour = PCD_RGB;  // PCD_PREVIEW delivers as PCD_RGB
    PcdRect rect{0, 0, 0, 0};
    uint8_t* bottomRow = nullptr;
    int32_t rowStep = 0;
    int32_t componentStep = 1;
    int32_t pixelStep = 3;
    PcdAbortProc abortProc = nullptr;
    void* abortData = nullptr;
    PcdProgressProc progressProc = nullptr;
    void* progressData = nullptr;
};

// True when the caller's abort procedure asks to stop.
inline bool Aborted(const RectRequest& req) {
    return req.abortProc != nullptr && req.abortProc(req.abortData) != 0;
}

}  // namespace pcd

#endif
