// image_info.h - the image-info record of PcdGetImageInfo.
#ifndef PCDLIB_SRC_IMAGE_INFO_H
#define PCDLIB_SRC_IMAGE_INFO_H

#include <cstdint>

#include "image_file.h"

namespace pcd {

// Fills the PCD_IMAGE_INFO_SIZE bytes at `info` (pcdlib.h describes them)
// from the header of `image`.
void PutImageInfo(const ImageFile& image, uint8_t* info);

}  // namespace pcd

#endif
