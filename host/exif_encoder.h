// exif_encoder.h - the outputs' Exif as a TIFF structure: IFD0 and the
// Exif IFD, little-endian, written by hand for the few field types the
// outputs use.
//
// Layout: the header ("II", 42, IFD0 at 8), IFD0 with its entries sorted
// by tag and the pointer to the Exif IFD (tag 0x8769), no next IFD, then
// the values of IFD0's entries that do not fit in four bytes, each at an
// even offset; then the Exif IFD laid out the same way.
#ifndef QVHOST_EXIF_ENCODER_H
#define QVHOST_EXIF_ENCODER_H

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// TIFF 6.0's numbers of the field types.
enum class ExifType : uint16_t { Ascii = 2, Short = 3, Long = 4, Rational = 5, Undefined = 7 };

struct ExifField {
    uint16_t tag = 0;
    ExifType type = ExifType::Ascii;
    std::string bytes;       // Ascii: the text, without its zero; Undefined: the bytes
    uint32_t numerator = 0;  // Short, Long: the value; Rational: the numerator
    uint32_t denominator = 1;
};

struct ExifFields {
    std::vector<ExifField> image;  // IFD0
    std::vector<ExifField> photo;  // the Exif IFD
};

constexpr uint16_t kExifIfdPointerTag = 0x8769;

// The TIFF structure of the fields, byte-order mark first.
std::vector<uint8_t> EncodeExif(const ExifFields& fields);

}  // namespace host

#endif
