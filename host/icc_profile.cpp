// The profiles of the access library's encodings, as the build made them.
#include "icc_profile.h"

#include "icc_profile_data.h"

namespace host {

const std::vector<uint8_t>& ProfileFor(PixelKind kind) {
    static const std::vector<uint8_t> none;
    static const std::vector<uint8_t> gray(kGrayProfileBytes, kGrayProfileBytes + kGrayProfileSize);
    static const std::vector<uint8_t> rgb(kRgbProfileBytes, kRgbProfileBytes + kRgbProfileSize);
    switch (kind) {
        case PixelKind::Gray:
            return gray;
        case PixelKind::Rgb:
            return rgb;
        default:
            return none;
    }
}

}  // namespace host
