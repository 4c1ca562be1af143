// PNG through libpng, with the ICC profile (iCCP), the facts as Exif
// (eXIf) and XMP (iTXt), and the pixel size (pHYs).
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "format_writers.h"
#include "icc_profile.h"

namespace host {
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

// libpng's output: a WriteSink. A failed write fails as libpng's own file
// output does; one that the sink tells of only when flushed, as the
// file's close does (with the system's reason).
void PngWrite(png_structp png, png_bytep data, size_t size) {
    if (static_cast<WriteSink*>(png_get_io_ptr(png))->Write(data, size) < 0)
        png_error(png, "Write Error");
}

// The bytes are flushed once, at the end.
void PngFlush(png_structp) {}

// Photo CD images are smooth: after the average filter the residuals are
// small, and run-length deflate codes them at a third of the time of the
// adaptive filters with ordinary deflate, in smaller files.
void ChooseCompression(png_structp png) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_AVG);
    png_set_compression_strategy(png, Z_RLE);
    png_set_compression_level(png, 1);
}

class PngWriter : public RowWriter {
public:
    PngWriter(int fd, const WriteSettings& settings, std::string name)
        : sink_(fd, SinkOptions(settings)), name_(std::move(name)) {
        sink_.Queue(true);
    }
    ~PngWriter() override { Close(); }

    bool Begin(const ImageShape& shape, const WriteSettings& settings, std::string* error) {
        const EncodedMetadata metadata =
            settings.facts != nullptr ? EncodeMetadata(*settings.facts) : EncodedMetadata{};
        png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx_, PngError, PngWarning);
        info_ = png_ != nullptr ? png_create_info_struct(png_) : nullptr;
        if (png_ == nullptr || info_ == nullptr) {
            *error = WriteFailure(name_, "out of memory");
            return false;
        }
        if (setjmp(ctx_.jump) != 0) {
            *error = WriteFailure(name_, ctx_.message);
            return false;
        }
        png_set_write_fn(png_, &sink_, PngWrite, PngFlush);
        ChooseCompression(png_);
        png_set_IHDR(png_, info_, shape.columns, shape.rows, 8,
                     shape.planes == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        PutProfile(shape.kind);
        if (settings.facts != nullptr)
            PutFacts(*settings.facts, metadata);
        png_write_info(png_, info_);
        return true;
    }
    bool WriteRow(const uint8_t* row, std::string* error) override {
        if (setjmp(ctx_.jump) != 0) {
            *error = WriteFailure(name_, ctx_.message);
            return false;
        }
        png_write_row(png_, row);
        return true;
    }
    bool Finish(std::string* error) override {
        if (setjmp(ctx_.jump) != 0) {
            *error = WriteFailure(name_, ctx_.message);
            Close();
            return false;
        }
        png_write_end(png_, info_);
        return Close(error);
    }

private:
    void PutProfile(PixelKind kind) {
        const std::vector<uint8_t>& profile = ProfileFor(kind);
        png_set_iCCP(png_, info_, "Photo CD", PNG_COMPRESSION_TYPE_BASE, profile.data(),
                     static_cast<png_uint_32>(profile.size()));
    }
    // libpng copies what it is given, so `metadata` may go after this.
    void PutFacts(const OutputFacts& facts, const EncodedMetadata& metadata) {
        png_set_eXIf_1(png_, info_, static_cast<png_uint_32>(metadata.exif.size()),
                       const_cast<png_bytep>(metadata.exif.data()));
        png_text xmp{};
        xmp.compression = PNG_ITXT_COMPRESSION_NONE;
        xmp.key = const_cast<char*>("XML:com.adobe.xmp");
        xmp.text = const_cast<char*>(metadata.xmp.c_str());
        xmp.itxt_length = metadata.xmp.size();
        png_set_text(png_, info_, &xmp, 1);
        if (const auto ppi = PixelsPerInch(facts)) {
            // 39.37 inches to the metre.
            const double perMetre = static_cast<double>(ppi->first) / ppi->second / 0.0254;
            const auto value = static_cast<png_uint_32>(perMetre + 0.5);
            png_set_pHYs(png_, info_, value, value, PNG_RESOLUTION_METER);
        }
    }
    bool Close(std::string* error = nullptr) {
        if (png_ != nullptr)
            png_destroy_write_struct(&png_, &info_);
        png_ = nullptr;
        info_ = nullptr;
        if (error == nullptr || sink_.Flush())
            return true;
        *error = WriteFailure(name_, std::strerror(sink_.failure()));
        return false;
    }
    WriteSink sink_;
    std::string name_;
    PngContext ctx_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

}  // namespace

std::unique_ptr<RowWriter> StartPng(const ImageShape& shape, const WriteSettings& settings, int fd,
                                    const std::string& name, std::string* error) {
    auto writer = std::make_unique<PngWriter>(fd, settings, name);
    if (!writer->Begin(shape, settings, error))
        return nullptr;
    return writer;
}

}  // namespace host
