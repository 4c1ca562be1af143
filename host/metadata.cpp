// The disc's facts as Exif and XMP.
#include "metadata.h"

#include <tiffio.h>

#include <exception>
#include <exiv2/exiv2.hpp>

#include "cli.h"

namespace host {
namespace {

// exiv2's XMP toolkit and the photocd namespace, once; exiv2's own
// warnings are not for qvhost's users.
void PrepareExiv2() {
    static const bool ready = [] {
        Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
        Exiv2::XmpParser::initialize();
        Exiv2::XmpProperties::registerNs(kPhotoCdNamespace, "photocd");
        return true;
    }();
    (void)ready;
}

std::string ExifTime(int64_t seconds) {
    return TimeText(seconds, ":", " ");
}

std::string XmpTime(int64_t seconds) {
    return TimeText(seconds, "-", "T") + "Z";
}

void PutText(Exiv2::ExifData& exif, const char* key, const std::string& text) {
    if (!text.empty())
        exif[key] = text;
}

void PutText(Exiv2::XmpData& xmp, const std::string& property, const std::string& text) {
    if (!text.empty())
        xmp["Xmp.photocd." + property] = text;
}

void PutTimes(const DiscFacts& d, Exiv2::ExifData& exif) {
    if (d.scanTime) {
        exif["Exif.Photo.DateTimeOriginal"] = ExifTime(*d.scanTime);
        exif["Exif.Photo.DateTimeDigitized"] = ExifTime(*d.scanTime);
        exif["Exif.Photo.OffsetTimeOriginal"] = std::string("+00:00");
        exif["Exif.Photo.OffsetTimeDigitized"] = std::string("+00:00");
    }
    if (d.modificationTime) {
        exif["Exif.Image.DateTime"] = ExifTime(*d.modificationTime);
        exif["Exif.Photo.OffsetTime"] = std::string("+00:00");
    }
}

// The Exif of the facts; `resolution` adds the tags that TIFF keeps for
// libtiff.
Exiv2::ExifData ExifOf(const OutputFacts& facts, bool resolution) {
    const DiscFacts& d = facts.disc;
    Exiv2::ExifData exif;
    PutText(exif, "Exif.Image.ImageDescription", DescriptionText(facts));
    PutText(exif, "Exif.Image.Make", d.scannerVendor);
    PutText(exif, "Exif.Image.Model", d.scannerProduct);
    PutText(exif, "Exif.Image.Software", facts.software);
    PutText(exif, "Exif.Image.Copyright", CopyrightText(d));
    exif["Exif.Image.Orientation"] = uint16_t{1};
    const auto ppi = PixelsPerInch(facts);
    if (resolution && ppi) {
        exif["Exif.Image.XResolution"] = Exiv2::URational(ppi->first, ppi->second);
        exif["Exif.Image.YResolution"] = Exiv2::URational(ppi->first, ppi->second);
        exif["Exif.Image.ResolutionUnit"] = uint16_t{2};
    }
    Exiv2::DataValue version(Exiv2::undefined);
    version.read("48 50 51 49");  // "0231"
    exif["Exif.Photo.ExifVersion"] = version;
    exif["Exif.Photo.ColorSpace"] = uint16_t{0xFFFF};  // uncalibrated: see the ICC profile
    PutText(exif, "Exif.Photo.BodySerialNumber", d.scannerSerial);
    PutTimes(d, exif);
    return exif;
}

void PutPhotoCdFacts(const OutputFacts& facts, Exiv2::XmpData& xmp) {
    const DiscFacts& d = facts.disc;
    if (facts.level > 0)
        xmp["Xmp.photocd.Level"] = std::string(ResolutionName(static_cast<int16_t>(facts.level)));
    xmp["Xmp.photocd.Width"] = std::to_string(facts.width);
    xmp["Xmp.photocd.Height"] = std::to_string(facts.height);
    xmp["Xmp.photocd.Medium"] = MediumName(d.medium);
    PutText(xmp, "ProductType", d.productType);
    PutText(xmp, "ScannerVendor", d.scannerVendor);
    PutText(xmp, "ScannerProduct", d.scannerProduct);
    PutText(xmp, "ScannerFirmware", d.scannerFirmware);
    PutText(xmp, "ScannerFirmwareDate", d.scannerFirmwareDate);
    PutText(xmp, "ScannerSerial", d.scannerSerial);
    if (d.pixelSizeHundredths)
        xmp["Xmp.photocd.ScannerPixelSize"] = PixelSizeText(*d.pixelSizeHundredths);
    PutText(xmp, "Workstation", d.workstation);
    PutText(xmp, "Photofinisher", d.photofinisher);
    if (d.filmTerm)
        xmp["Xmp.photocd.FilmTerm"] = std::to_string(*d.filmTerm);
    if (d.sceneBalance) {
        xmp["Xmp.photocd.SceneBalanceRevision"] = std::to_string(d.sceneBalanceRevision);
        xmp["Xmp.photocd.SceneBalanceCommand"] = std::to_string(d.sceneBalanceCommand);
    }
    xmp["Xmp.photocd.CopyrightStatus"] =
        std::string(d.copyrightStatus == 0x01 ? "restrictions apply" : "not specified");
    PutText(xmp, "CopyrightFile", d.copyrightFile);
    if (d.scanTime)
        xmp["Xmp.photocd.ScanTime"] = XmpTime(*d.scanTime);
    if (d.modificationTime)
        xmp["Xmp.photocd.ModificationTime"] = XmpTime(*d.modificationTime);
}

Exiv2::XmpData XmpOf(const OutputFacts& facts) {
    const DiscFacts& d = facts.disc;
    Exiv2::XmpData xmp;
    xmp["Xmp.dc.description"] = DescriptionText(facts);
    if (!CopyrightText(d).empty())
        xmp["Xmp.dc.rights"] = CopyrightText(d);
    if (!facts.software.empty())
        xmp["Xmp.xmp.CreatorTool"] = facts.software;
    if (d.scanTime)
        xmp["Xmp.exif.DateTimeOriginal"] = XmpTime(*d.scanTime);
    if (d.modificationTime)
        xmp["Xmp.xmp.ModifyDate"] = XmpTime(*d.modificationTime);
    PutPhotoCdFacts(facts, xmp);
    return xmp;
}

// The entries of one Exif group ("Image": IFD0, "Photo": the Exif IFD) as
// libtiff fields of the current directory; the Exif has texts, shorts and
// the four bytes of ExifVersion.
void PutTiffTags(TIFF* tif, const Exiv2::ExifData& exif, const char* group) {
    for (const Exiv2::Exifdatum& datum : exif) {
        if (datum.groupName() != group)
            continue;
        switch (datum.typeId()) {
            case Exiv2::asciiString:
                TIFFSetField(tif, datum.tag(), datum.toString().c_str());
                break;
            case Exiv2::unsignedShort:
                TIFFSetField(tif, datum.tag(), static_cast<uint16_t>(datum.toLong()));
                break;
            default: {
                std::vector<uint8_t> bytes(datum.size());
                datum.copy(bytes.data(), Exiv2::littleEndian);
                TIFFSetField(tif, datum.tag(), bytes.data());
                break;
            }
        }
    }
}

bool EncodeXmp(const OutputFacts& facts, std::string* packet, std::string* error) {
    if (Exiv2::XmpParser::encode(*packet, XmpOf(facts), Exiv2::XmpParser::useCompactFormat) != 0) {
        *error = "cannot encode the XMP packet";
        return false;
    }
    return true;
}

// Runs `work`, turning exiv2's exceptions into `error`.
template <typename Work>
bool Guarded(std::string* error, Work work) {
    try {
        PrepareExiv2();
        return work();
    } catch (const Exiv2::AnyError& e) {
        *error = std::string("metadata: ") + e.what();
    } catch (const std::exception& e) {
        *error = std::string("metadata: ") + e.what();
    }
    return false;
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

bool EncodeMetadata(const OutputFacts& facts, EncodedMetadata* out, std::string* error) {
    return Guarded(error, [&] {
        Exiv2::Blob blob;
        Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, ExifOf(facts, true));
        out->exif.assign(blob.begin(), blob.end());
        return EncodeXmp(facts, &out->xmp, error);
    });
}

bool PutTiffMetadata(TIFF* tif, const OutputFacts& facts, std::string* error) {
    return Guarded(error, [&] {
        const Exiv2::ExifData exif = ExifOf(facts, false);
        std::string xmp;
        if (!EncodeXmp(facts, &xmp, error))
            return false;
        uint64_t exifOffset = 0;
        TIFFCreateEXIFDirectory(tif);
        PutTiffTags(tif, exif, "Photo");
        // The Exif fields go with their directory before the image's starts.
        const bool written = TIFFWriteCustomDirectory(tif, &exifOffset) != 0;
        TIFFFreeDirectory(tif);
        if (!written || TIFFCreateDirectory(tif) != 0) {
            *error = "cannot write the Exif directory";
            return false;
        }
        PutTiffTags(tif, exif, "Image");
        TIFFSetField(tif, TIFFTAG_EXIFIFD, exifOffset);
        TIFFSetField(tif, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
        return true;
    });
}

}  // namespace host
