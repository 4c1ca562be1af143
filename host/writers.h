// writers.h - saving an image as TIFF (libtiff), PNG (libpng), JPEG
// (libjpeg-turbo) or PNM; in the Windows build TIFF, PNG, JPEG and BMP go
// through the Windows Imaging Component (host/win32/writers_win32.cpp),
// without the encodings' settings, profiles or facts.
//
// Gray: TIFF, PNG, JPEG or PGM. RGB: TIFF, PNG, JPEG or PPM. Lab: TIFF
// only, as CIE L*a*b* (photometric 8: L 0..255 = L* 0..100, a* and b*
// signed bytes) or ICC L*a*b* (photometric 9: a* and b* offset by 128, the
// module's bytes).
//
// Gray and RGB files carry the ICC profile of the access library's encoding
// (icc_profile.h); TIFF, PNG and JPEG carry the disc's facts as Exif and XMP
// when the settings give them (metadata.h).
//
// A writer takes the rows top first, one at a time, so that an image whose
// strips arrive in order is saved without being held whole.
#ifndef QVHOST_WRITERS_H
#define QVHOST_WRITERS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli.h"
#include "image.h"

namespace host {

struct OutputFacts;  // metadata.h

// How an image is encoded.
struct WriteSettings {
    OutputFormat format = OutputFormat::Tiff;
    LabEncoding lab = LabEncoding::CieLab;
    TiffCompression compression = TiffCompression::Deflate;
    int quality = kDefaultJpegQuality;
    JpegSubsampling subsampling = JpegSubsampling::Full444;
    // The facts written as metadata; null: none (the file still carries
    // its colour profile).
    std::shared_ptr<const OutputFacts> facts;
    // Called on the thread that writes the file after every
    // kWritebackInterval bytes that reach it (OutputFile::StartWriteback);
    // null: nothing is called.
    std::function<void()> writeback;
};

// The settings the command line asks for in `format`, without facts.
WriteSettings WriteSettingsFor(const CommandLine& line, OutputFormat format);

// The message for a shape no writer takes ("" when it is 1 or 3 planes of
// at least one pixel); `name` is the file's, for the message.
std::string UnwritableShape(const ImageShape& shape, const std::string& name);

// The message for a format that cannot hold the image's kind, or "" when
// it can (PNG, PNM and JPEG have no L*a*b* colour type here).
std::string FormatRefusal(PixelKind kind, OutputFormat format);

// The usual extension: ".tif", ".png", ".jpg", ".pgm" (gray PNM) or
// ".ppm".
std::string ExtensionFor(PixelKind kind, OutputFormat format);

// A writer of `shape` to the open file `fd` (`name` for messages), or null
// with `error` set. TIFF needs `fd` to be seekable (libtiff writes the
// image's directory last and points to it from the start); the others
// write straight through. The image's bytes reach `fd` on a thread of
// their own (write_sink.h), all of them by the time Finish returns.
std::unique_ptr<RowWriter> StartWriter(const ImageShape& shape, const WriteSettings& settings,
                                       int fd, const std::string& name, std::string* error);

// The writer of qvhost open: the command line's settings in `format`, with
// the facts of the Photo CD file `input` for the image of `shape`, and
// `writeback` as the settings' writeback.
std::unique_ptr<RowWriter> StartOutputWriter(const ImageShape& shape, const CommandLine& line,
                                             OutputFormat format, const std::string& input, int fd,
                                             const std::string& name,
                                             std::function<void()> writeback, std::string* error);

// The message for a shape no writer takes ("" when it is 1 or 3 planes of
// at least one pixel); `name` is the file's, for the message.
std::string UnwritableShape(const ImageShape& shape, const std::string& name);

// Writes a whole image through StartWriter.
bool WriteImage(const Image& image, const WriteSettings& settings, int fd, const std::string& name,
                std::string* error);

// The a* and b* bytes of a CIE L*a*b* TIFF from the module's a* + 128
// bytes: the signed byte a* is a* + 128 with its top bit flipped.
inline uint8_t SignedLabByte(uint8_t offsetByte) {
    return offsetByte ^ 0x80;
}

// The bytes of `pixels` L*a*b* pixels from `from` to `to` (memory apart),
// SignedLabByte on their a* and b* bytes: 32 pixels at a time in 32-byte
// vectors where the processor has them, else with SignedLabBytesPlain.
void SignedLabBytes(const uint8_t* from, uint8_t* to, size_t pixels);
// The same, 16 pixels at a time with a mask of the same period, a
// fixed-length loop that compilers turn into vector operations.
void SignedLabBytesPlain(const uint8_t* __restrict from, uint8_t* __restrict to, size_t pixels);

}  // namespace host

#endif
