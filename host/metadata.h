// metadata.h - the disc's facts as Exif and XMP (exif_encoder.h, xmp_packet.h).
//
// Exif (IFD0 and the Exif IFD):
//   DateTimeOriginal, DateTimeDigitized  the scan time (UTC, OffsetTime*
//                                        "+00:00")
//   DateTime                             the last modification
//   Make, Model                          the scanner's vendor and product
//   BodySerialNumber                     the scanner's serial number
//   Software                             qvhost and its version
//   Copyright                            "restrictions apply, see RIGHTS/NAME"
//   ImageDescription                     the level, medium, photofinisher,
//                                        workstation and film term, in words
//   Orientation                          1 (the pixels are upright)
//   XResolution, YResolution             pixels per inch at the level, when
//                                        the header gives a pixel size
// XMP: dc:description, dc:rights, xmp:ModifyDate, exif:DateTimeOriginal,
// and every fact on its own in the namespace photocd (kPhotoCdNamespace):
// Level, Width, Height, Medium, ProductType, ScannerVendor, ScannerProduct,
// ScannerFirmware, ScannerFirmwareDate, ScannerSerial, ScannerPixelSize
// (micrometres at BASE*16), Workstation, Photofinisher, FilmTerm,
// SceneBalanceRevision, SceneBalanceCommand, CopyrightStatus,
// CopyrightFile, ScanTime, ModificationTime.
// A fact the header leaves unset (time 0xFFFFFFFF, blank text) is left out.
#ifndef QVHOST_METADATA_H
#define QVHOST_METADATA_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc_facts.h"

namespace host {

constexpr const char* kPhotoCdNamespace = "http://ns.zuzezavu.org/photocd/1.0/";

// What an output file says about itself.
struct OutputFacts {
    DiscFacts disc;
    int level = 0;  // the level delivered, 1 BASE/16 ... 5 BASE*16
    int width = 0;  // the image delivered
    int height = 0;
    std::string software;  // "qvhost 1.0.0"
};

// The level whose upright or stored size is `width` x `height`, 0 when
// there is none.
int LevelOfSize(int width, int height);

// The facts of the file at `path` for an image of `width` x `height`.
bool ReadOutputFacts(const std::string& path, int width, int height, OutputFacts* facts,
                     std::string* error);

// Pixels per inch at the facts' level as a fraction (numerator,
// denominator), when the header gives a pixel size.
std::optional<std::pair<uint32_t, uint32_t>> PixelsPerInch(const OutputFacts& facts);

// The level, medium, photofinisher, workstation and film term in words.
std::string DescriptionText(const OutputFacts& facts);

struct EncodedMetadata {
    // A TIFF structure, byte-order mark first (PNG's eXIf chunk; JPEG's
    // APP1 after "Exif\0\0").
    std::vector<uint8_t> exif;
    std::string xmp;  // an XMP packet
};

// The facts encoded.
EncodedMetadata EncodeMetadata(const OutputFacts& facts);

// For a TIFF that libtiff writes: before anything else, writes the Exif
// IFD of the same Exif as EncodeMetadata's, then starts the image's
// directory with the IFD0 tags, the pointer to the Exif IFD and the XMP
// packet (tag 700). The tags that describe the image stay the caller's.
bool PutTiffMetadata(struct tiff* tif, const OutputFacts& facts, std::string* error);

}  // namespace host

#endif
