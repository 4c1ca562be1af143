// deliver.h - decoded planes out to the caller's rows and layout.
#ifndef PCDLIB_SRC_DELIVER_H
#define PCDLIB_SRC_DELIVER_H

#include <cstdint>

#include "planes.h"
#include "request.h"

namespace pcd {

// Writes req.rect of `planes` (which hold its rows) to the caller's rows,
// bottom row at req.bottomRow, req.rowStep bytes apart, in req.colour with
// the chroma upsampled to full size, req.pixelStep bytes from one pixel to
// the next and req.componentStep from one component to the next. Asks the
// abort procedure before each row and reports each row to the progress
// procedure. PCD_OK, PCD_ERR_MEMORY, PCD_ERR_ABORTED.
int16_t Deliver(const LevelPlanes& planes, const RectRequest& req);

}  // namespace pcd

#endif
