// TIFF, PNG and PNM writers.
#include "writers.h"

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

std::string Failure(const std::string& name, const std::string& why) {
    return "cannot write " + name + ": " + why;
}

// ---- TIFF --------------------------------------------------------------------

class TiffWriter : public RowWriter {
public:
    TiffWriter(TIFF* tif, const ImageShape& shape, bool signedAb, std::string name)
        : tif_(tif), shape_(shape), signedAb_(signedAb), name_(std::move(name)) {
        if (signedAb_)
            converted_.resize(shape.RowBytes());
    }
    ~TiffWriter() override {
        if (tif_ != nullptr)
            TIFFClose(tif_);
    }
    bool WriteRow(const uint8_t* row, std::string* error) override {
        const uint8_t* data = row;
        if (signedAb_) {
            std::memcpy(converted_.data(), row, converted_.size());
            for (size_t i = 0; i < converted_.size(); i += 3) {
                converted_[i + 1] = SignedLabByte(converted_[i + 1]);
                converted_[i + 2] = SignedLabByte(converted_[i + 2]);
            }
            data = converted_.data();
        }
        if (TIFFWriteScanline(tif_, const_cast<uint8_t*>(data), next_, 0) < 0) {
            *error = Failure(name_, tiffMessage.empty() ? "write failed" : tiffMessage);
            return false;
        }
        ++next_;
        return true;
    }
    bool Finish(std::string* error) override {
        const bool ok = next_ == static_cast<uint32_t>(shape_.rows) && TIFFFlush(tif_) == 1;
        TIFFClose(tif_);
        tif_ = nullptr;
        if (!ok)
            *error = Failure(name_, tiffMessage.empty() ? "write failed" : tiffMessage);
        return ok;
    }

private:
    TIFF* tif_;
    ImageShape shape_;
    bool signedAb_;
    std::string name_;
    std::vector<uint8_t> converted_;
    uint32_t next_ = 0;
};

std::unique_ptr<RowWriter> StartTiff(const ImageShape& shape, LabEncoding lab, int fd,
                                     const std::string& name, std::string* error) {
    TIFFSetErrorHandler(TiffError);
    TIFFSetWarningHandler(TiffWarning);
    tiffMessage.clear();
    const int own = dup(fd);
    if (own < 0) {
        *error = Failure(name, std::strerror(errno));
        return nullptr;
    }
    // libtiff closes `own` with the TIFF; `fd` stays the caller's.
    TIFF* tif = TIFFFdOpen(own, name.c_str(), "w");
    if (tif == nullptr) {
        close(own);
        *error = Failure(name, tiffMessage);
        return nullptr;
    }
    const size_t rowBytes = shape.RowBytes();
    // Strips of about 256 KiB: few enough to write fast, small enough for
    // any reader.
    uint32_t rowsPerStrip = static_cast<uint32_t>((256 * 1024) / (rowBytes ? rowBytes : 1));
    if (rowsPerStrip < 1)
        rowsPerStrip = 1;
    if (rowsPerStrip > static_cast<uint32_t>(shape.rows))
        rowsPerStrip = shape.rows;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(shape.columns));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(shape.rows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, shape.planes);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_SOFTWARE, "qvhost");
    bool signedAb = false;
    switch (shape.kind) {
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
    return std::make_unique<TiffWriter>(tif, shape, signedAb, name);
}

// ---- PNG -----------------------------------------------------------------------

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

class PngWriter : public RowWriter {
public:
    PngWriter(FILE* file, std::string name) : file_(file), name_(std::move(name)) {}
    ~PngWriter() override { Close(); }

    bool Begin(const ImageShape& shape, std::string* error) {
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx_, PngError, PngWarning);
        info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
        if (png_ == nullptr || info_ == nullptr) {
            *error = Failure(name_, "out of memory");
            return false;
        }
        if (setjmp(ctx_.jump) != 0) {
            *error = Failure(name_, ctx_.message);
            return false;
        }
        png_init_io(png_, file_);
        png_set_compression_level(png_, 3);
        png_set_IHDR(png_, info_, shape.columns, shape.rows, 8,
                     shape.planes == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png_, info_);
        return true;
    }
    bool WriteRow(const uint8_t* row, std::string* error) override {
        if (setjmp(ctx_.jump) != 0) {
            *error = Failure(name_, ctx_.message);
            return false;
        }
        png_write_row(png_, row);
        return true;
    }
    bool Finish(std::string* error) override {
        if (setjmp(ctx_.jump) != 0) {
            *error = Failure(name_, ctx_.message);
            Close();
            return false;
        }
        png_write_end(png_, info_);
        return Close(error);
    }

private:
    bool Close(std::string* error = nullptr) {
        if (png_ != nullptr)
            png_destroy_write_struct(&png_, &info_);
        png_ = nullptr;
        info_ = nullptr;
        bool ok = true;
        if (file_ != nullptr && std::fclose(file_) != 0) {
            ok = false;
            if (error != nullptr)
                *error = Failure(name_, std::strerror(errno));
        }
        file_ = nullptr;
        return ok;
    }
    FILE* file_;
    std::string name_;
    PngContext ctx_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

std::unique_ptr<RowWriter> StartPng(const ImageShape& shape, int fd, const std::string& name,
                                    std::string* error) {
    const int own = dup(fd);
    FILE* file = own >= 0 ? fdopen(own, "wb") : nullptr;
    if (file == nullptr) {
        if (own >= 0)
            close(own);
        *error = Failure(name, std::strerror(errno));
        return nullptr;
    }
    auto writer = std::make_unique<PngWriter>(file, name);
    if (!writer->Begin(shape, error))
        return nullptr;
    return writer;
}

// ---- PNM -----------------------------------------------------------------------

class PnmWriter : public RowWriter {
public:
    PnmWriter(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    bool Begin(const ImageShape& shape, std::string* error) {
        const std::string header = std::string(shape.planes == 1 ? "P5" : "P6") + "\n" +
                                   std::to_string(shape.columns) + " " +
                                   std::to_string(shape.rows) + "\n255\n";
        rowBytes_ = shape.RowBytes();
        buffer_.assign(header.begin(), header.end());
        buffer_.reserve(kFlushAt + rowBytes_);
        return Flush(error, false);
    }
    bool WriteRow(const uint8_t* row, std::string* error) override {
        buffer_.insert(buffer_.end(), row, row + rowBytes_);
        return Flush(error, false);
    }
    bool Finish(std::string* error) override { return Flush(error, true); }

private:
    static constexpr size_t kFlushAt = 1 << 20;
    bool Flush(std::string* error, bool all) {
        if (!all && buffer_.size() < kFlushAt)
            return true;
        if (!WriteAll(fd_, buffer_.data(), buffer_.size())) {
            *error = Failure(name_, std::strerror(errno));
            return false;
        }
        buffer_.clear();
        return true;
    }
    int fd_;
    std::string name_;
    size_t rowBytes_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace

std::string FormatRefusal(PixelKind kind, OutputFormat format) {
    if (kind == PixelKind::Lab && format != OutputFormat::Tiff)
        return "Lab images can only be saved as TIFF (PNG and PNM have no L*a*b* colour type): "
               "use --format tiff or another --mode";
    return "";
}

std::unique_ptr<RowWriter> StartWriter(const ImageShape& shape, OutputFormat format,
                                       LabEncoding lab, int fd, const std::string& name,
                                       std::string* error) {
    const std::string refusal = FormatRefusal(shape.kind, format);
    if (!refusal.empty()) {
        *error = refusal;
        return nullptr;
    }
    const std::string unwritable = UnwritableShape(shape, name);
    if (!unwritable.empty()) {
        *error = unwritable;
        return nullptr;
    }
    switch (format) {
        case OutputFormat::Tiff:
            return StartTiff(shape, lab, fd, name, error);
        case OutputFormat::Png:
            return StartPng(shape, fd, name, error);
        case OutputFormat::Pnm: {
            auto writer = std::make_unique<PnmWriter>(fd, name);
            if (!writer->Begin(shape, error))
                return nullptr;
            return writer;
        }
    }
    return nullptr;
}

}  // namespace host
