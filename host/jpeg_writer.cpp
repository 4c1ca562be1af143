// JPEG through libjpeg-turbo: baseline, the facts as Exif and XMP (APP1),
// the ICC profile (APP2). The standard Huffman tables keep the rows
// streaming: optimised ones would hold every coefficient of the image (twice
// its bytes at 4:4:4) for files about 4 % smaller.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>
// jerror.h after it: the error codes.
#include <jerror.h>

#include <csetjmp>
#include <cstring>

#include "format_writers.h"
#include "icc_profile.h"

namespace host {
namespace {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void JpegExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

void JpegSilence(j_common_ptr, int) {}

constexpr char kExifSignature[] = "Exif\0";  // with its terminator: "Exif\0\0"
constexpr char kXmpSignature[] = "http://ns.adobe.com/xap/1.0/";

// An APP1 segment: the signature with its terminating zero, then `body`;
// byte by byte, so that nothing is allocated where libjpeg may jump out.
void WriteApp1(j_compress_ptr cinfo, const char* signature, size_t signatureBytes,
               const uint8_t* body, size_t size) {
    jpeg_write_m_header(cinfo, JPEG_APP0 + 1, static_cast<unsigned int>(signatureBytes + size));
    for (size_t i = 0; i < signatureBytes; ++i) jpeg_write_m_byte(cinfo, signature[i]);
    for (size_t i = 0; i < size; ++i) jpeg_write_m_byte(cinfo, body[i]);
}

void SetSampling(jpeg_compress_struct* cinfo, JpegSubsampling subsampling) {
    if (cinfo->num_components != 3)
        return;
    const int luma = subsampling == JpegSubsampling::Half420 ? 2 : 1;
    cinfo->comp_info[0].h_samp_factor = luma;
    cinfo->comp_info[0].v_samp_factor = luma;
    for (int c = 1; c < 3; ++c) {
        cinfo->comp_info[c].h_samp_factor = 1;
        cinfo->comp_info[c].v_samp_factor = 1;
    }
}

void SetDensity(jpeg_compress_struct* cinfo, const std::shared_ptr<const OutputFacts>& facts) {
    const auto ppi = facts != nullptr ? PixelsPerInch(*facts) : std::nullopt;
    if (!ppi)
        return;
    const double value = static_cast<double>(ppi->first) / ppi->second;
    const auto dots = static_cast<UINT16>(value > 65535 ? 65535 : value + 0.5);
    cinfo->density_unit = 1;  // dots per inch
    cinfo->X_density = dots;
    cinfo->Y_density = dots;
}

// libjpeg's output: a buffer of its own emptied into a WriteSink. A write
// that fails fails as libjpeg's own file output does.
struct SinkDestination {
    jpeg_destination_mgr manager;
    WriteSink* sink;
    JOCTET buffer[64 * 1024];
};

SinkDestination* DestinationOf(j_compress_ptr cinfo) {
    return reinterpret_cast<SinkDestination*>(cinfo->dest);
}

void StartDestination(j_compress_ptr cinfo) {
    SinkDestination* dest = DestinationOf(cinfo);
    dest->manager.next_output_byte = dest->buffer;
    dest->manager.free_in_buffer = sizeof dest->buffer;
}

void Empty(j_compress_ptr cinfo, size_t size) {
    SinkDestination* dest = DestinationOf(cinfo);
    if (size > 0 && dest->sink->Write(dest->buffer, size) < 0)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    StartDestination(cinfo);
}

boolean EmptyDestination(j_compress_ptr cinfo) {
    Empty(cinfo, sizeof DestinationOf(cinfo)->buffer);
    return TRUE;
}

// The last bytes, and every byte in the file.
void EndDestination(j_compress_ptr cinfo) {
    SinkDestination* dest = DestinationOf(cinfo);
    Empty(cinfo, sizeof dest->buffer - dest->manager.free_in_buffer);
    if (!dest->sink->Flush())
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

class JpegWriter : public RowWriter {
public:
    JpegWriter(int fd, const WriteSettings& settings, std::string name)
        : sink_(fd, SinkOptions(settings)), name_(std::move(name)) {
        sink_.Queue(true);
        destination_->manager.init_destination = StartDestination;
        destination_->manager.empty_output_buffer = EmptyDestination;
        destination_->manager.term_destination = EndDestination;
        destination_->sink = &sink_;
        std::memset(&cinfo_, 0, sizeof cinfo_);
        cinfo_.err = jpeg_std_error(&error_.manager);
        error_.manager.error_exit = JpegExit;
        error_.manager.emit_message = JpegSilence;
    }
    ~JpegWriter() override { Close(); }

    bool Begin(const ImageShape& shape, const WriteSettings& settings, std::string* error) {
        if (settings.facts != nullptr)
            metadata_ = EncodeMetadata(*settings.facts);
        if (setjmp(error_.jump) != 0)
            return Fail(error);
        jpeg_create_compress(&cinfo_);
        created_ = true;
        cinfo_.dest = &destination_->manager;
        cinfo_.image_width = static_cast<JDIMENSION>(shape.columns);
        cinfo_.image_height = static_cast<JDIMENSION>(shape.rows);
        cinfo_.input_components = shape.planes;
        cinfo_.in_color_space = shape.planes == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&cinfo_);
        jpeg_set_quality(&cinfo_, settings.quality, TRUE);
        SetSampling(&cinfo_, settings.subsampling);
        SetDensity(&cinfo_, settings.facts);
        jpeg_start_compress(&cinfo_, TRUE);
        if (settings.facts != nullptr)
            WriteFacts();
        const std::vector<uint8_t>& profile = ProfileFor(shape.kind);
        jpeg_write_icc_profile(&cinfo_, profile.data(), static_cast<unsigned int>(profile.size()));
        return true;
    }
    bool WriteRow(const uint8_t* row, std::string* error) override {
        if (setjmp(error_.jump) != 0)
            return Fail(error);
        JSAMPROW rows[1] = {const_cast<JSAMPROW>(row)};
        jpeg_write_scanlines(&cinfo_, rows, 1);
        return true;
    }
    bool Finish(std::string* error) override {
        if (setjmp(error_.jump) != 0)
            return Fail(error);
        jpeg_finish_compress(&cinfo_);
        Close();
        return true;
    }

private:
    void WriteFacts() {
        WriteApp1(&cinfo_, kExifSignature, sizeof kExifSignature, metadata_.exif.data(),
                  metadata_.exif.size());
        WriteApp1(&cinfo_, kXmpSignature, sizeof kXmpSignature,
                  reinterpret_cast<const uint8_t*>(metadata_.xmp.data()), metadata_.xmp.size());
    }
    bool Fail(std::string* error) {
        *error = WriteFailure(name_, error_.message);
        Close();
        return false;
    }
    void Close() {
        if (created_)
            jpeg_destroy_compress(&cinfo_);
        created_ = false;
    }

    WriteSink sink_;  // outlives cinfo_, which writes through it
    std::unique_ptr<SinkDestination> destination_ = std::make_unique<SinkDestination>();
    std::string name_;
    jpeg_compress_struct cinfo_;
    JpegError error_;
    bool created_ = false;
    EncodedMetadata metadata_;
};

}  // namespace

std::unique_ptr<RowWriter> StartJpeg(const ImageShape& shape, const WriteSettings& settings, int fd,
                                     const std::string& name, std::string* error) {
    auto writer = std::make_unique<JpegWriter>(fd, settings, name);
    if (!writer->Begin(shape, settings, error))
        return nullptr;
    return writer;
}

}  // namespace host
