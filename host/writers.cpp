// TIFF, PNG and PNM writers.
#include "host/writers.h"

#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace host {
namespace {

thread_local std::string tiffMessage;

void TiffError(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiffMessage = module != nullptr ? std::string(module) + ": " + text : std::string(text);
}

void TiffWarning(const char*, const char*, va_list) {}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string FormatRefusal(PixelKind kind, OutputFormat format) {
    if (kind == PixelKind::Lab && format != OutputFormat::Tiff)
        return "Lab images can only be saved as TIFF (PNG and PNM have no L*a*b* colour type): "
               "use --format tiff or another --mode";
    return "";
}

std::string ExtensionFor(PixelKind kind, OutputFormat format) {
    switch (format) {
        case OutputFormat::Tiff:
            return ".tif";
        case OutputFormat::Png:
            return ".png";
        case OutputFormat::Pnm:
            return kind == PixelKind::Gray ? ".pgm" : ".ppm";
    }
    return "";
}

bool WriteImage(const Image& image, OutputFormat format, LabEncoding lab, int fd,
                const std::string& name, std::string* error) {
    const std::string refusal = FormatRefusal(image.kind, format);
    if (!refusal.empty()) {
        *error = refusal;
        return false;
    }
    switch (format) {
        case OutputFormat::Tiff:
            return WriteTiff(image, lab, fd, name, error);
        case OutputFormat::Png:
            return WritePng(image, fd, name, error);
        case OutputFormat::Pnm:
            return WritePnm(image, fd, name, error);
    }
    return false;
}

bool WriteTiff(const Image& image, LabEncoding lab, int fd, const std::string& name,
               std::string* error) {
    TIFFSetErrorHandler(TiffError);
    TIFFSetWarningHandler(TiffWarning);
    tiffMessage.clear();
    const int own = dup(fd);
    if (own < 0) {
        *error = "cannot write " + name + ": " + std::strerror(errno);
        return false;
    }
    // libtiff closes `own` with the TIFF; `fd` stays the caller's.
    TIFF* tif = TIFFFdOpen(own, name.c_str(), "w");
    if (tif == nullptr) {
        close(own);
        *error = "cannot write " + name + ": " + tiffMessage;
        return false;
    }
    const size_t rowBytes = image.RowBytes();
    // Strips of about 256 KiB: few enough to write fast, small enough for
    // any reader.
    uint32_t rowsPerStrip = static_cast<uint32_t>((256 * 1024) / (rowBytes ? rowBytes : 1));
    if (rowsPerStrip < 1)
        rowsPerStrip = 1;
    if (rowsPerStrip > static_cast<uint32_t>(image.rows))
        rowsPerStrip = image.rows;

    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.columns));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.rows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.planes);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "qvhost");
    bool signedAb = false;
    switch (image.kind) {
        case PixelKind::Gray:
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            break;
        case PixelKind::Rgb:
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            break;
        case PixelKind::Lab: {
            // The module's L*a*b* is relative to the D65 white.
            float white[2] = {0.3127f, 0.3290f};
            TIFFSetField(tif, TIFFTAG_WHITEPOINT, white);
            if (lab == LabEncoding::CieLab) {
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CIELAB);
                signedAb = true;
            } else {
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_ICCLAB);
            }
            break;
        }
    }
    std::vector<uint8_t> converted;
    bool ok = true;
    for (uint32_t row = 0, strip = 0; ok && row < static_cast<uint32_t>(image.rows);
         row += rowsPerStrip, ++strip) {
        const uint32_t n = std::min<uint32_t>(rowsPerStrip, image.rows - row);
        const size_t bytes = n * rowBytes;
        const uint8_t* data = image.Row(static_cast<int>(row));
        if (signedAb) {
            converted.assign(data, data + bytes);
            for (size_t i = 0; i < bytes; i += 3) {
                converted[i + 1] = SignedLabByte(converted[i + 1]);
                converted[i + 2] = SignedLabByte(converted[i + 2]);
            }
            data = converted.data();
        }
        if (TIFFWriteEncodedStrip(tif, strip, const_cast<uint8_t*>(data),
                                  static_cast<tmsize_t>(bytes)) < 0)
            ok = false;
    }
    if (ok && !TIFFWriteDirectory(tif))
        ok = false;
    TIFFClose(tif);
    if (!ok) {
        *error = "cannot write " + name + ": " +
                 (tiffMessage.empty() ? std::string("write failed") : tiffMessage);
        return false;
    }
    return true;
}

namespace {

struct PngContext {
    std::string message;
    std::jmp_buf jump;
};

void PngError(png_structp png, png_const_charp text) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    ctx->message = text;
    std::longjmp(ctx->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool WritePng(const Image& image, int fd, const std::string& name, std::string* error) {
    if (image.kind == PixelKind::Lab) {
        *error = FormatRefusal(image.kind, OutputFormat::Png);
        return false;
    }
    const int own = dup(fd);
    FILE* file = own >= 0 ? fdopen(own, "wb") : nullptr;
    if (file == nullptr) {
        if (own >= 0)
            close(own);
        *error = "cannot write " + name + ": " + std::strerror(errno);
        return false;
    }
    PngContext ctx;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, PngError, PngWarning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        *error = "cannot write " + name + ": out of memory";
        return false;
    }
    if (setjmp(ctx.jump) != 0) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        *error = "cannot write " + name + ": " + ctx.message;
        return false;
    }
    png_init_io(png, file);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, image.columns, image.rows, 8,
                 image.planes == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.rows; ++y) png_write_row(png, image.Row(y));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fclose(file) != 0) {
        *error = "cannot write " + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool WritePnm(const Image& image, int fd, const std::string& name, std::string* error) {
    if (image.kind == PixelKind::Lab) {
        *error = FormatRefusal(image.kind, OutputFormat::Pnm);
        return false;
    }
    const std::string header = std::string(image.planes == 1 ? "P5" : "P6") + "\n" +
                               std::to_string(image.columns) + " " + std::to_string(image.rows) +
                               "\n255\n";
    if (!WriteAll(fd, reinterpret_cast<const uint8_t*>(header.data()), header.size()) ||
        !WriteAll(fd, image.pixels.data(), image.pixels.size())) {
        *error = "cannot write " + name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace host
