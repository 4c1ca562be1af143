// TIFF through libtiff: strips of about 256 KiB, each compressed whole (so
// that libtiff can hand deflate to libdeflate), with the ICC profile and
// the facts (metadata.h) ahead of the image. libtiff writes through a
// WriteSink: directly for the header and the directories (small, and their
// failures are libtiff's to tell), queued for the strips.
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "format_writers.h"
#include "icc_profile.h"
#include "write_sink.h"

namespace host {
namespace {

// Deflate's fastest level: on Photo CD images the higher ones cost several
// times the time for a tenth less.
constexpr int kDeflateLevel = 1;
constexpr size_t kStripBytes = 256 * 1024;

thread_local std::string tiffMessage;

void TiffError(const char* module, const char* format, va_list args) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    tiffMessage = module != nullptr ? std::string(module) + ": " + text : std::string(text);
}

void TiffWarning(const char*, const char*, va_list) {}

std::string TiffProblem() {
    return tiffMessage.empty() ? "write failed" : tiffMessage;
}

// ---- libtiff's file: a WriteSink ----

WriteSink* SinkOf(thandle_t handle) {
    return static_cast<WriteSink*>(handle);
}

tmsize_t SinkRead(thandle_t handle, void* data, tmsize_t size) {
    return SinkOf(handle)->Read(data, static_cast<size_t>(size));
}

tmsize_t SinkWrite(thandle_t handle, void* data, tmsize_t size) {
    return SinkOf(handle)->Write(data, static_cast<size_t>(size));
}

toff_t SinkSeek(thandle_t handle, toff_t offset, int whence) {
    const auto at = static_cast<off_t>(offset);
    if (static_cast<toff_t>(at) != offset) {
        errno = EINVAL;
        return static_cast<toff_t>(-1);
    }
    return static_cast<toff_t>(SinkOf(handle)->Seek(at, whence));
}

// The sink is the writer's, and the file the caller's.
int SinkClose(thandle_t) {
    return 0;
}

toff_t SinkSize(thandle_t handle) {
    return static_cast<toff_t>(SinkOf(handle)->Size());
}

int NoMap(thandle_t, void**, toff_t*) {
    return 0;
}

void NoUnmap(thandle_t, void*, toff_t) {}

TIFF* OpenOnSink(WriteSink* sink, const std::string& name) {
    return TIFFClientOpen(name.c_str(), "w", sink, SinkRead, SinkWrite, SinkSeek, SinkClose,
                          SinkSize, NoMap, NoUnmap);
}

class TiffWriter : public RowWriter {
public:
    TiffWriter(std::unique_ptr<WriteSink> sink, TIFF* tif, const ImageShape& shape,
               const WriteSettings& settings, uint32_t rowsPerStrip, std::string name)
        : sink_(std::move(sink)),
          tif_(tif),
          shape_(shape),
          signedAb_(shape.kind == PixelKind::Lab && settings.lab == LabEncoding::CieLab),
          raw_(settings.compression == TiffCompression::None),
          rowsPerStrip_(rowsPerStrip),
          name_(std::move(name)) {
        if (!raw_)
            strip_.reserve(rowsPerStrip * shape.RowBytes());
        else if (signedAb_)
            strip_.resize(shape.RowBytes());
        sink_->Queue(true);
    }
    ~TiffWriter() override {
        if (tif_ != nullptr)
            TIFFClose(tif_);
    }
    bool WriteRow(const uint8_t* row, std::string* error) override {
        if (raw_)
            return AppendRaw(row, error);
        const size_t at = strip_.size();
        strip_.resize(at + shape_.RowBytes());
        CopyRow(row, strip_.data() + at);
        ++rows_;
        if (strip_.size() == rowsPerStrip_ * shape_.RowBytes())
            return FlushStrip(error);
        return true;
    }
    bool Finish(std::string* error) override {
        bool ok = rows_ == static_cast<uint32_t>(shape_.rows) && FlushStrip(error);
        ok = ok && WrittenStrips(error);
        ok = TIFFFlush(tif_) == 1 && ok;
        TIFFClose(tif_);
        tif_ = nullptr;
        if (!ok) {
            if (error->empty())
                *error = WriteFailure(name_, TiffProblem());
            return false;
        }
        return true;
    }

private:
    // The row's bytes as the file holds them.
    void CopyRow(const uint8_t* row, uint8_t* to) const {
        if (signedAb_)
            SignedLabBytes(row, to, static_cast<size_t>(shape_.columns));
        else
            std::memcpy(to, row, shape_.RowBytes());
    }
    // Uncompressed 8-bit samples are their own encoding: each row is
    // appended raw to its strip, with no strip gathered (libtiff's buffer
    // stays unmade too); a CIE L*a*b* row is made in a row of ours.
    bool AppendRaw(const uint8_t* row, std::string* error) {
        const size_t bytes = shape_.RowBytes();
        if (signedAb_) {
            CopyRow(row, strip_.data());
            row = strip_.data();
        }
        const uint32_t strip = rows_ / rowsPerStrip_;
        ++rows_;
        // Only read: a raw strip is written as given.
        void* data = const_cast<uint8_t*>(row);
        if (TIFFWriteRawStrip(tif_, strip, data, static_cast<tmsize_t>(bytes)) < 0) {
            *error = WriteFailure(name_, StripProblem(strip));
            return false;
        }
        strips_ = strip + 1;
        return true;
    }
    // The strip gathered, encoded; the predictor works in place: the strip
    // is ours.
    bool FlushStrip(std::string* error) {
        if (strip_.empty() || raw_)
            return true;
        const auto size = static_cast<tmsize_t>(strip_.size());
        if (TIFFWriteEncodedStrip(tif_, strips_, strip_.data(), size) < 0) {
            *error = WriteFailure(name_, StripProblem(strips_));
            return false;
        }
        ++strips_;
        strip_.clear();
        return true;
    }
    // Waits for the strips to reach the file; from then on libtiff writes
    // directly (the directory).
    bool WrittenStrips(std::string* error) {
        if (sink_->Flush()) {
            sink_->Queue(false);
            return true;
        }
        *error = WriteFailure(name_, StripProblem(strips_ - 1));
        return false;
    }
    // Why the strips up to `last` failed: the message libtiff gives for
    // the strip that a failed write of the sink's thread was part of.
    std::string StripProblem(uint32_t last) {
        if (sink_->Flush())
            return TiffProblem();
        const off_t at = sink_->failedAt();
        uint64_t* offsets = nullptr;
        if (TIFFGetField(tif_, TIFFTAG_STRIPOFFSETS, &offsets) != 1 || offsets == nullptr)
            return TiffProblem();
        uint32_t strip = last + 1;
        while (strip > 0 && offsets[strip - 1] > static_cast<uint64_t>(at)) --strip;
        if (strip == 0)
            return TiffProblem();
        return "TIFFAppendToStrip: Write error at scanline " +
               std::to_string(static_cast<uint64_t>(strip - 1) * rowsPerStrip_);
    }
    std::unique_ptr<WriteSink> sink_;  // outlives tif_, which writes through it
    TIFF* tif_;
    ImageShape shape_;
    bool signedAb_;
    bool raw_;
    uint32_t rowsPerStrip_;
    std::string name_;
    std::vector<uint8_t> strip_;  // compressed: the strip gathered; raw CIE L*a*b*: the row made
    uint32_t rows_ = 0;
    uint32_t strips_ = 0;
};

uint32_t RowsPerStrip(const ImageShape& shape) {
    const size_t rowBytes = shape.RowBytes();
    uint32_t rows = static_cast<uint32_t>(kStripBytes / (rowBytes ? rowBytes : 1));
    if (rows < 1)
        rows = 1;
    if (rows > static_cast<uint32_t>(shape.rows))
        rows = shape.rows;
    return rows;
}

void SetCompression(TIFF* tif, TiffCompression compression) {
    switch (compression) {
        case TiffCompression::None:
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
            return;
        case TiffCompression::Deflate:
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
            TIFFSetField(tif, TIFFTAG_ZIPQUALITY, kDeflateLevel);
            break;
        case TiffCompression::Lzw:
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
            break;
    }
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
}

void SetColour(TIFF* tif, PixelKind kind, LabEncoding lab) {
    switch (kind) {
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
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                         lab == LabEncoding::CieLab ? PHOTOMETRIC_CIELAB : PHOTOMETRIC_ICCLAB);
            return;
        }
    }
    const std::vector<uint8_t>& profile = ProfileFor(kind);
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(profile.size()), profile.data());
}

void SetResolution(TIFF* tif, const std::shared_ptr<const OutputFacts>& facts) {
    const auto ppi = facts != nullptr ? PixelsPerInch(*facts) : std::nullopt;
    if (!ppi)
        return;
    const float value = static_cast<float>(static_cast<double>(ppi->first) / ppi->second);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, value);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, value);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
}

}  // namespace

std::unique_ptr<RowWriter> StartTiff(const ImageShape& shape, const WriteSettings& settings, int fd,
                                     const std::string& name, std::string* error) {
    TIFFSetErrorHandler(TiffError);
    TIFFSetWarningHandler(TiffWarning);
    tiffMessage.clear();
    auto sink = std::make_unique<WriteSink>(fd, SinkOptions(settings, shape.RowBytes()));
    TIFF* tif = OpenOnSink(sink.get(), name);
    if (tif == nullptr) {
        *error = WriteFailure(name, TiffProblem());
        return nullptr;
    }
    std::string why;
    if (settings.facts != nullptr && !PutTiffMetadata(tif, *settings.facts, &why)) {
        TIFFClose(tif);
        *error = WriteFailure(name, why);
        return nullptr;
    }
    const uint32_t rowsPerStrip = RowsPerStrip(shape);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(shape.columns));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(shape.rows));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, shape.planes);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
    if (settings.facts == nullptr)
        TIFFSetField(tif, TIFFTAG_SOFTWARE, "qvhost");
    SetCompression(tif, settings.compression);
    SetColour(tif, shape.kind, settings.lab);
    SetResolution(tif, settings.facts);
    return std::make_unique<TiffWriter>(std::move(sink), tif, shape, settings, rowsPerStrip, name);
}

}  // namespace host
