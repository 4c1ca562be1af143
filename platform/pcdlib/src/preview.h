// preview.h - the preview bitmap of PcdMakePreview.
#ifndef PCDLIB_SRC_PREVIEW_H
#define PCDLIB_SRC_PREVIEW_H

#include <cstdint>

#include "image_file.h"
#include "request.h"
#include "win16/win16.h"

namespace pcd {

// Reads req.level of `image` whole as RGB (req gives the callbacks) and
// makes of it, turned upright by the image's rotation, a packed
// device-independent bitmap in movable global memory: BITMAPINFOHEADER,
// then bottom-up rows of blue, green, red padded to 4 bytes. PCD_OK and
// `*bitmap` (unlocked), or a status of the read, or PCD_ERR_MEMORY.
int16_t MakePreviewBitmap(ImageFile* image, RectRequest req, HGLOBAL* bitmap);

}  // namespace pcd

#endif
