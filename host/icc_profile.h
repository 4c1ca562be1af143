// icc_profile.h - the ICC profiles of the access library's gray and RGB
// encodings. Little CMS builds them when qvhost is built (icc_build.h,
// icc_generate.cpp); qvhost holds their bytes.
//
// The access library decodes Photo YCC to 8-bit RGB as 1.3584 x Y8 plus the
// chroma terms, so that reference white (Y8 = 255 / 1.402) is 247.07 and
// the bytes above it carry highlights up to 1.032 times white. The encoded
// value v stands for E' = v / 255 x 1.402 / 1.3584, the nonlinear signal of
// the Photo YCC model, whose transfer function is that of ITU-R BT.709 with
// the constants the module's L*a*b* conversion uses:
//   linear = ((E' + 0.0993) / 1.0993) ^ 2.22222   for E' >= 0.081,
//   linear = E' / 4.5                            below,
// on the BT.709 primaries with the D65 white. The RGB profile says exactly
// that: its curves reach 1 at v = 255 and its colorants are scaled by the
// linear value there (1.066), so that 247.07 lands on the white of the
// profile connection space and the highlights above it stay distinct. The
// gray profile gives the gray bytes (1.3584 x Y8) the same curve, clipped
// at white.
#ifndef QVHOST_ICC_PROFILE_H
#define QVHOST_ICC_PROFILE_H

#include <cstdint>
#include <vector>

#include "image.h"

namespace host {

// The 8-bit value of reference white in the access library's gray and RGB.
constexpr double kReferenceWhite8 = 1.3584 * 255 / 1.402;

// The serialized profile (ICC v4) for gray or RGB pixels; empty for Lab,
// which needs none.
const std::vector<uint8_t>& ProfileFor(PixelKind kind);

// The profile's description, as its 'desc' tag holds it.
constexpr const char* ProfileDescription(PixelKind kind) {
    return kind == PixelKind::Gray ? "Photo CD gray (Photo YCC curve, white at 247)"
                                   : "Photo CD RGB (BT.709 primaries, D65, Photo YCC curve, "
                                     "white at 247)";
}

}  // namespace host

#endif
