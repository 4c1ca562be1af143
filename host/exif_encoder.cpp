// The outputs' Exif as a TIFF structure.
#include "exif_encoder.h"

#include <algorithm>

namespace host {
namespace {

// Serialises the image and photo fields into one little-endian TIFF block: the header, the image
// IFD with its values, then the Exif IFD with its own. PutIfd appends one directory and returns
// where its entries' value fields lie. EncodeExif uses those positions to fill in the pointer to
// the Exif IFD, whose offset is known only once the image IFD is written.
constexpr uint32_t kHeaderBytes = 8;
constexpr uint32_t kEntryBytes = 12;

void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Overwrites bytes already written, so all four from `at` on must exist.
void Patch32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t CountOf(const ExifField& field) {
    switch (field.type) {
        case ExifType::Ascii:
            // Counts the final zero that ValueOf appends; the two must stay in step.
            return static_cast<uint32_t>(field.bytes.size() + 1);
        case ExifType::Undefined:
            return static_cast<uint32_t>(field.bytes.size());
        default:
            return 1;
    }
}

// The value as stored, little-endian.
std::vector<uint8_t> ValueOf(const ExifField& field) {
    std::vector<uint8_t> value;
    switch (field.type) {
        case ExifType::Short:
            Put16(&value, field.numerator);
            break;
        case ExifType::Long:
            Put32(&value, field.numerator);
            break;
        case ExifType::Rational:
            Put32(&value, field.numerator);
            Put32(&value, field.denominator);
            break;
        default:
            value.assign(field.bytes.begin(), field.bytes.end());
            if (field.type == ExifType::Ascii)
                value.push_back(0);
            break;
    }
    return value;
}

std::vector<ExifField> SortedByTag(std::vector<ExifField> fields) {
    // TIFF wants entries in ascending tag order. Fields with equal tags keep the order they came
    // in.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const ExifField& a, const ExifField& b) { return a.tag < b.tag; });
    return fields;
}

// Appends one IFD at the end of `out` (an even offset): its entries, no
// next IFD, then the values over four bytes. The offsets of the entries'
// value fields, in the order of `fields`.
std::vector<size_t> PutIfd(const std::vector<ExifField>& fields, std::vector<uint8_t>* out) {
    const size_t start = out->size();
    // Where the values area will begin: the two-byte count, the entries and the four-byte next-IFD
    // offset come first. Three entries at offset 8 give 8 + 2 + 36 + 4 = 50.
    uint32_t data = static_cast<uint32_t>(start + 2 + fields.size() * kEntryBytes + 4);
    std::vector<uint8_t> area;
    std::vector<size_t> valueAt;
    Put16(out, static_cast<uint32_t>(fields.size()));
    for (const ExifField& field : fields) {
        std::vector<uint8_t> value = ValueOf(field);
        Put16(out, field.tag);
        Put16(out, static_cast<uint32_t>(field.type));
        Put32(out, CountOf(field));
        valueAt.push_back(out->size());
        // A value of up to four bytes sits in the entry itself, padded with zeros at the end.
        if (value.size() <= 4) {
            value.resize(4, 0);
            out->insert(out->end(), value.begin(), value.end());
            continue;
        }
        // The offset must be taken before the value joins the area. The padding below keeps the
        // next offset even, and the count written above leaves it out.
        Put32(out, data + static_cast<uint32_t>(area.size()));
        if (value.size() % 2 != 0)
            value.push_back(0);
        area.insert(area.end(), value.begin(), value.end());
    }
    Put32(out, 0);
    out->insert(out->end(), area.begin(), area.end());
    return valueAt;
}

}  // namespace

std::vector<uint8_t> EncodeExif(const ExifFields& fields) {
    std::vector<ExifField> image = fields.image;
    ExifField pointer;
    pointer.tag = kExifIfdPointerTag;
    pointer.type = ExifType::Long;  // the Exif IFD's offset, once known
    image.push_back(pointer);
    image = SortedByTag(std::move(image));

    std::vector<uint8_t> out = {'I', 'I', 42, 0};
    Put32(&out, kHeaderBytes);
    const std::vector<size_t> valueAt = PutIfd(image, &out);
    // valueAt runs parallel to `image`, so the fields must not be reordered after PutIfd. The
    // current size is where the Exif IFD will start, so this patch has to come before that IFD is
    // appended.
    for (size_t i = 0; i < image.size(); ++i)
        if (image[i].tag == kExifIfdPointerTag)
            Patch32(&out, valueAt[i], static_cast<uint32_t>(out.size()));
    PutIfd(SortedByTag(fields.photo), &out);
    return out;
}

}  // namespace host
