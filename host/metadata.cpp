// The disc's facts as Exif and XMP.
#include "metadata.h"

#include <tiffio.h>

#include "cli.h"
#include "exif_encoder.h"
#include "xmp_packet.h"

namespace host {
namespace {

constexpr XmpNamespace kXmpPhotoCd = {"photocd", kPhotoCdNamespace};

std::string ExifTime(int64_t seconds) {
    return TimeText(seconds, ":", " ");
}

std::string XmpTime(int64_t seconds) {
    return TimeText(seconds, "-", "T") + "Z";
}

// Exif tags (TIFF 6.0 and Exif 2.31).
enum : uint16_t {
    kImageDescription = 0x010E,
    kMake = 0x010F,
    kModel = 0x0110,
    kOrientation = 0x0112,
    kXResolution = 0x011A,
    kYResolution = 0x011B,
    kResolutionUnit = 0x0128,
    kSoftware = 0x0131,
    kDateTime = 0x0132,
    kCopyright = 0x8298,
    kExifVersion = 0x9000,
    kDateTimeOriginal = 0x9003,
    kDateTimeDigitized = 0x9004,
    kOffsetTime = 0x9010,
    kOffsetTimeOriginal = 0x9011,
    kOffsetTimeDigitized = 0x9012,
    kColorSpace = 0xA001,
    kBodySerialNumber = 0xA431,
};

void PutText(std::vector<ExifField>& ifd, uint16_t tag, const std::string& text) {
    if (!text.empty())
        ifd.push_back({tag, ExifType::Ascii, text});
}

void PutShort(std::vector<ExifField>& ifd, uint16_t tag, uint16_t value) {
    ifd.push_back({tag, ExifType::Short, {}, value});
}

void PutTimes(const DiscFacts& d, ExifFields& exif) {
    if (d.scanTime) {
        PutText(exif.photo, kDateTimeOriginal, ExifTime(*d.scanTime));
        PutText(exif.photo, kDateTimeDigitized, ExifTime(*d.scanTime));
        PutText(exif.photo, kOffsetTimeOriginal, "+00:00");
        PutText(exif.photo, kOffsetTimeDigitized, "+00:00");
    }
    if (d.modificationTime) {
        PutText(exif.image, kDateTime, ExifTime(*d.modificationTime));
        PutText(exif.photo, kOffsetTime, "+00:00");
    }
}

// The Exif of the facts; `resolution` adds the tags that TIFF keeps for
// libtiff.
ExifFields ExifOf(const OutputFacts& facts, bool resolution) {
    const DiscFacts& d = facts.disc;
    ExifFields exif;
    PutText(exif.image, kImageDescription, DescriptionText(facts));
    PutText(exif.image, kMake, d.scannerVendor);
    PutText(exif.image, kModel, d.scannerProduct);
    PutText(exif.image, kSoftware, facts.software);
    PutText(exif.image, kCopyright, CopyrightText(d));
    PutShort(exif.image, kOrientation, 1);
    const auto ppi = PixelsPerInch(facts);
    if (resolution && ppi) {
        for (uint16_t tag : {kXResolution, kYResolution})
            exif.image.push_back({tag, ExifType::Rational, {}, ppi->first, ppi->second});
        PutShort(exif.image, kResolutionUnit, 2);  // inches
    }
    exif.photo.push_back({kExifVersion, ExifType::Undefined, "0231"});
    PutShort(exif.photo, kColorSpace, 0xFFFF);  // uncalibrated: see the ICC profile
    PutText(exif.photo, kBodySerialNumber, d.scannerSerial);
    PutTimes(d, exif);
    return exif;
}

void Put(std::vector<XmpProperty>& xmp, const XmpNamespace& space, const char* name,
         const std::string& value) {
    if (!value.empty())
        xmp.push_back({&space, name, value});
}

void PutPhotoCdFacts(const OutputFacts& facts, std::vector<XmpProperty>& xmp) {
    const DiscFacts& d = facts.disc;
    const XmpNamespace& p = kXmpPhotoCd;
    if (facts.level > 0)
        Put(xmp, p, "Level", ResolutionName(static_cast<int16_t>(facts.level)));
    Put(xmp, p, "Width", std::to_string(facts.width));
    Put(xmp, p, "Height", std::to_string(facts.height));
    Put(xmp, p, "Medium", MediumName(d.medium));
    Put(xmp, p, "ProductType", d.productType);
    Put(xmp, p, "ScannerVendor", d.scannerVendor);
    Put(xmp, p, "ScannerProduct", d.scannerProduct);
    Put(xmp, p, "ScannerFirmware", d.scannerFirmware);
    Put(xmp, p, "ScannerFirmwareDate", d.scannerFirmwareDate);
    Put(xmp, p, "ScannerSerial", d.scannerSerial);
    if (d.pixelSizeHundredths)
        Put(xmp, p, "ScannerPixelSize", PixelSizeText(*d.pixelSizeHundredths));
    Put(xmp, p, "Workstation", d.workstation);
    Put(xmp, p, "Photofinisher", d.photofinisher);
    if (d.filmTerm)
        Put(xmp, p, "FilmTerm", std::to_string(*d.filmTerm));
    if (d.sceneBalance) {
        Put(xmp, p, "SceneBalanceRevision", std::to_string(d.sceneBalanceRevision));
        Put(xmp, p, "SceneBalanceCommand", std::to_string(d.sceneBalanceCommand));
    }
    Put(xmp, p, "CopyrightStatus",
        d.copyrightStatus == 0x01 ? "restrictions apply" : "not specified");
    Put(xmp, p, "CopyrightFile", d.copyrightFile);
    if (d.scanTime)
        Put(xmp, p, "ScanTime", XmpTime(*d.scanTime));
    if (d.modificationTime)
        Put(xmp, p, "ModificationTime", XmpTime(*d.modificationTime));
}

std::vector<XmpProperty> XmpOf(const OutputFacts& facts) {
    const DiscFacts& d = facts.disc;
    std::vector<XmpProperty> xmp;
    xmp.push_back({&kXmpDublinCore, "description", DescriptionText(facts), true});
    if (!CopyrightText(d).empty())
        xmp.push_back({&kXmpDublinCore, "rights", CopyrightText(d), true});
    Put(xmp, kXmpBasic, "CreatorTool", facts.software);
    if (d.scanTime)
        Put(xmp, kXmpExif, "DateTimeOriginal", XmpTime(*d.scanTime));
    if (d.modificationTime)
        Put(xmp, kXmpBasic, "ModifyDate", XmpTime(*d.modificationTime));
    PutPhotoCdFacts(facts, xmp);
    return xmp;
}

// The fields of one IFD as libtiff fields of the current directory: texts,
// shorts and the four bytes of ExifVersion (the TIFF's resolution is the
// writer's own).
void PutTiffTags(TIFF* tif, const std::vector<ExifField>& fields) {
    for (const ExifField& field : fields) {
        switch (field.type) {
            case ExifType::Ascii:
            case ExifType::Undefined:
                TIFFSetField(tif, field.tag, field.bytes.c_str());
                break;
            default:
                TIFFSetField(tif, field.tag, static_cast<uint16_t>(field.numerator));
                break;
        }
    }
}

}  // namespace

int LevelOfSize(int width, int height) {
    for (int level = 1; level <= 5; ++level) {
        const LevelSize stored = UprightSize(level, 0);
        if ((width == stored.width && height == stored.height) ||
            (width == stored.height && height == stored.width))
            return level;
    }
    return 0;
}

bool ReadOutputFacts(const std::string& path, int width, int height, OutputFacts* facts,
                     std::string* error) {
    if (!ReadDiscFacts(path, &facts->disc, error))
        return false;
    facts->level = LevelOfSize(width, height);
    facts->width = width;
    facts->height = height;
    return true;
}

std::optional<std::pair<uint32_t, uint32_t>> PixelsPerInch(const OutputFacts& facts) {
    const std::optional<int>& size = facts.disc.pixelSizeHundredths;
    if (!size || facts.level < 1)
        return std::nullopt;
    // 25400 micrometres per inch; a pixel of level L spans 2^(5-L) scanned
    // pixels.
    return std::make_pair(uint32_t{2540000}, static_cast<uint32_t>(*size) << (5 - facts.level));
}

std::string DescriptionText(const OutputFacts& facts) {
    const DiscFacts& d = facts.disc;
    std::string text = "Photo CD image";
    if (facts.level > 0)
        text += " at " + std::string(ResolutionName(static_cast<int16_t>(facts.level)));
    text += " (" + std::to_string(facts.width) + " x " + std::to_string(facts.height) + "); " +
            MediumName(d.medium);
    if (!d.photofinisher.empty())
        text += "; photofinisher " + d.photofinisher;
    if (!d.workstation.empty())
        text += "; workstation " + d.workstation;
    if (d.filmTerm)
        text += "; film term " + std::to_string(*d.filmTerm);
    return text;
}

EncodedMetadata EncodeMetadata(const OutputFacts& facts) {
    return {EncodeExif(ExifOf(facts, true)), EncodeXmpPacket(XmpOf(facts))};
}

bool PutTiffMetadata(TIFF* tif, const OutputFacts& facts, std::string* error) {
    const ExifFields exif = ExifOf(facts, false);
    uint64_t exifOffset = 0;
    TIFFCreateEXIFDirectory(tif);
    PutTiffTags(tif, exif.photo);
    // The Exif fields go with their directory before the image's starts.
    const bool written = TIFFWriteCustomDirectory(tif, &exifOffset) != 0;
    TIFFFreeDirectory(tif);
    if (!written || TIFFCreateDirectory(tif) != 0) {
        *error = "cannot write the Exif directory";
        return false;
    }
    PutTiffTags(tif, exif.image);
    const std::string xmp = EncodeXmpPacket(XmpOf(facts));
    TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
    TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
    return true;
}

}  // namespace host
