// The writers of the Windows build: TIFF, PNG, JPEG and BMP through the
// Windows Imaging Component, PNM by hand. WIC has no L*a*b* pixel format,
// so Lab images are refused here.
#include <io.h>
#include <objbase.h>
#include <wincodec.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "../writers.h"
#include "system_message.h"

namespace host {
namespace {

// Turns rows of 8-bit pixels into an image file on a descriptor the caller owns. StartWriter
// refuses what cannot be written, then returns a PnmRows or a WicRows that is ready for rows; the
// caller gives the rows from top to bottom and calls Finish once. PnmRows sends each row straight
// to the descriptor. WicRows passes rows through Convert to the encoder, which builds the file in
// memory, and the descriptor gets its bytes only in Finish. Failures come back as false or null
// with a text in `error`.
std::string Failure(const std::string& name, const std::string& why) {
    return "cannot write " + name + ": " + why;
}

// Repeats _write until all bytes are out, since one call may take only a part. A size of 0
// succeeds without a write.
bool WriteAll(int fd, const uint8_t* data, size_t size, const std::string& name,
              std::string* error) {
    while (size > 0) {
        const int n = _write(fd, data, static_cast<unsigned>(size));
        // A result of 0 counts as a failure too; going on would loop for ever without progress.
        if (n <= 0) {
            *error = Failure(name, std::strerror(errno));
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// ---- PNM -----------------------------------------------------------------------

// P5 or P6: the header, then the rows as they come.
class PnmRows : public RowWriter {
public:
    PnmRows(int fd, const ImageShape& shape, std::string name)
        : fd_(fd), rowBytes_(shape.RowBytes()), name_(std::move(name)) {}
    // Must come once, before the first row. An image of 640 columns, 480 rows and 3 planes gets
    // "P6", "640 480" and "255" on three lines, 15 bytes; 255 is the largest sample value, which
    // makes each sample one byte.
    bool WriteHeader(const ImageShape& shape, std::string* error) {
        const std::string header = (shape.planes == 1 ? "P5\n" : "P6\n") +
                                   std::to_string(shape.columns) + " " +
                                   std::to_string(shape.rows) + "\n255\n";
        return WriteAll(fd_, reinterpret_cast<const uint8_t*>(header.data()), header.size(), name_,
                        error);
    }
    bool WriteRow(const uint8_t* row, std::string* error) override {
        return WriteAll(fd_, row, rowBytes_, name_, error);
    }
    // The rows are already written, and the descriptor stays open for the caller.
    bool Finish(std::string*) override { return true; }

private:
    int fd_;
    size_t rowBytes_;
    std::string name_;
};

// ---- WIC -----------------------------------------------------------------------

// Holds one COM interface and releases it.
template <typename T>
class Com {
public:
    Com() = default;
    ~Com() {
        if (p_ != nullptr)
            p_->Release();
    }
    // Not copyable, because a second holder of the same pointer would release it twice.
    Com(const Com&) = delete;
    Com& operator=(const Com&) = delete;
    T* operator->() const { return p_; }
    T* get() const { return p_; }
    // For calls that hand back an interface with a reference the caller owns. Use it only while
    // the holder is empty: a pointer already held would be overwritten without its Release.
    T** out() { return &p_; }

private:
    T* p_ = nullptr;
};

const GUID& ContainerOf(OutputFormat format) {
    switch (format) {
        case OutputFormat::Png:
            return GUID_ContainerFormatPng;
        case OutputFormat::Jpeg:
            return GUID_ContainerFormatJpeg;
        case OutputFormat::Bmp:
            return GUID_ContainerFormatBmp;
        // TIFF is the answer for whatever is not named above. Pnm does not get here, as
        // StartWriter handles it before.
        default:
            return GUID_ContainerFormatTiff;
    }
}

// How a row of ours becomes a row of the pixel format the encoder took.
enum class RowLayout { Gray8, GrayAsBgr, Rgb24, Bgr24 };

// The encoder's pixel format for `planes`-plane rows: the one asked for,
// or one the rows can be turned into; false when there is none.
bool Negotiate(IWICBitmapFrameEncode* frame, int planes, RowLayout* layout, bool* palette) {
    // SetPixelFormat takes a wish and writes back the format the encoder will really use, so
    // `format` has to be looked at again after the call, even when it succeeds.
    WICPixelFormatGUID format =
        planes == 1 ? GUID_WICPixelFormat8bppGray : GUID_WICPixelFormat24bppBGR;
    if (FAILED(frame->SetPixelFormat(&format)))
        return false;
    *palette = false;
    if (planes == 1 && IsEqualGUID(format, GUID_WICPixelFormat8bppGray))
        *layout = RowLayout::Gray8;
    else if (planes == 1 && IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed))
        *layout = RowLayout::Gray8, *palette = true;
    else if (planes == 1 && IsEqualGUID(format, GUID_WICPixelFormat24bppBGR))
        *layout = RowLayout::GrayAsBgr;
    else if (planes == 3 && IsEqualGUID(format, GUID_WICPixelFormat24bppBGR))
        *layout = RowLayout::Bgr24;
    else if (planes == 3 && IsEqualGUID(format, GUID_WICPixelFormat24bppRGB))
        *layout = RowLayout::Rgb24;
    else
        return false;
    return true;
}

// WIC's factory, with COM started on this thread on first use.
IWICImagingFactory* Factory(HRESULT* status) {
    // Made once and kept for the life of the process, so later writers share it and nobody
    // releases it. If creation fails the pointer stays null and the next call tries again.
    static IWICImagingFactory* factory = nullptr;
    if (factory == nullptr) {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        *status = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IWICImagingFactory, reinterpret_cast<void**>(&factory));
    }
    return factory;
}

// Encodes into memory (a stream on a global handle) and copies the file's
// bytes to the descriptor at the end.
class WicRows : public RowWriter {
public:
    WicRows(int fd, const ImageShape& shape, std::string name)
        : fd_(fd), shape_(shape), name_(std::move(name)) {}

    // The order is the encoder's: stream, encoder, frame, then the frame's size and pixel format,
    // and the palette last, all before the first row. The || chain stops at the first failure,
    // whose message is then in `error`. It must succeed before WriteRow is called.
    bool Begin(OutputFormat format, std::string* error) {
        HRESULT hr = S_OK;
        IWICImagingFactory* factory = Factory(&hr);
        if (factory == nullptr)
            return Fail("no imaging component (" + SystemMessage(hr) + ")", error);
        Com<IPropertyBag2> properties;
        // TRUE ties the memory to the stream: it is freed when the last reference to the stream is
        // released, so no code here frees it.
        if (!Check(CreateStreamOnHGlobal(nullptr, TRUE, stream_.out()), error) ||
            !Check(factory->CreateEncoder(ContainerOf(format), nullptr, encoder_.out()), error) ||
            !Check(encoder_->Initialize(stream_.get(), WICBitmapEncoderNoCache), error) ||
            !Check(encoder_->CreateNewFrame(frame_.out(), properties.out()), error) ||
            !Check(frame_->Initialize(properties.get()), error) ||
            !Check(frame_->SetSize(shape_.columns, shape_.rows), error))
            return false;
        bool palette = false;
        if (!Negotiate(frame_.get(), shape_.planes, &layout_, &palette))
            return Fail("the encoder takes no 8-bit gray or 24-bit colour pixels", error);
        if (palette && !SetGrayPalette(factory, error))
            return false;
        // One output row without padding: 100 columns take 100 bytes as Gray8 and 300 in the other
        // layouts. WriteRow passes this size both as the stride and as the buffer's length.
        converted_.resize(static_cast<size_t>(shape_.columns) *
                          (layout_ == RowLayout::Gray8 ? 1 : 3));
        return true;
    }

    bool WriteRow(const uint8_t* row, std::string* error) override {
        Convert(row);
        return Check(frame_->WritePixels(1, static_cast<UINT>(converted_.size()),
                                         static_cast<UINT>(converted_.size()), converted_.data()),
                     error);
    }

    bool Finish(std::string* error) override {
        // The frame is committed before the encoder, as WIC requires; only then does the stream
        // hold the complete file for CopyOut.
        if (!Check(frame_->Commit(), error) || !Check(encoder_->Commit(), error))
            return false;
        return CopyOut(error);
    }

private:
    // Always returns false, so a caller can set the message and return in one statement.
    bool Fail(const std::string& why, std::string* error) {
        *error = Failure(name_, why);
        return false;
    }
    bool Check(HRESULT hr, std::string* error) {
        return SUCCEEDED(hr) || Fail("the imaging component says: " + SystemMessage(hr), error);
    }
    bool SetGrayPalette(IWICImagingFactory* factory, std::string* error) {
        Com<IWICPalette> palette;
        // The fixed gray palette has 256 entries running from black to white, so an index equals
        // its gray level. FALSE leaves out a transparent colour.
        return Check(factory->CreatePalette(palette.out()), error) &&
               Check(palette->InitializePredefined(WICBitmapPaletteTypeFixedGray256, FALSE),
                     error) &&
               Check(frame_->SetPalette(palette.get()), error);
    }
    // Fills converted_ with one row in the layout Negotiate chose. `row` must hold one byte per
    // column for the gray layouts and three for the others.
    void Convert(const uint8_t* row) {
        const size_t n = static_cast<size_t>(shape_.columns);
        uint8_t* t = converted_.data();
        for (size_t x = 0; x < n; ++x) {
            switch (layout_) {
                case RowLayout::Gray8:
                    t[x] = row[x];
                    break;
                case RowLayout::GrayAsBgr:
                    // The gray value is repeated for blue, green and red: row[2] = 90 fills t[6],
                    // t[7] and t[8] with 90.
                    t[3 * x] = t[3 * x + 1] = t[3 * x + 2] = row[x];
                    break;
                case RowLayout::Rgb24:
                    std::memcpy(t + 3 * x, row + 3 * x, 3);
                    break;
                case RowLayout::Bgr24:
                    // Our rows are red, green, blue and the encoder wants blue first: 10, 20, 30
                    // becomes 30, 20, 10.
                    t[3 * x] = row[3 * x + 2];
                    t[3 * x + 1] = row[3 * x + 1];
                    t[3 * x + 2] = row[3 * x];
                    break;
            }
        }
    }
    // The encoded bytes: the stream's length from the global memory under it.
    bool CopyOut(std::string* error) {
        // STATFLAG_NONAME leaves out the stream's name, which the caller would otherwise have to
        // free.
        STATSTG stat = {};
        HGLOBAL memory = nullptr;
        if (!Check(stream_->Stat(&stat, STATFLAG_NONAME), error) ||
            !Check(GetHGlobalFromStream(stream_.get(), &memory), error))
            return false;
        // The pointer holds only until GlobalUnlock, so the write happens between the two and its
        // result is kept in `ok`.
        const auto* bytes = static_cast<const uint8_t*>(GlobalLock(memory));
        if (bytes == nullptr)
            return Fail("the encoded image cannot be read back", error);
        // The length comes from the stream because the memory block can be larger than what was
        // written to it.
        const bool ok =
            WriteAll(fd_, bytes, static_cast<size_t>(stat.cbSize.QuadPart), name_, error);
        GlobalUnlock(memory);
        return ok;
    }

    int fd_;
    ImageShape shape_;
    std::string name_;
    Com<IStream> stream_;
    Com<IWICBitmapEncoder> encoder_;
    Com<IWICBitmapFrameEncode> frame_;
    RowLayout layout_ = RowLayout::Bgr24;
    std::vector<uint8_t> converted_;
};

}  // namespace

// An empty text means no refusal. The answer depends on the pixel kind alone, so Lab is refused
// for PNM too.
std::string FormatRefusal(PixelKind kind, OutputFormat) {
    if (kind == PixelKind::Lab)
        return "Lab images cannot be saved by the Windows build (the Windows Imaging Component "
               "has no L*a*b* TIFF): use --mode gray or rgb";
    return "";
}

// Returns null with `error` set on failure; on success `error` is empty. Both refusals come before
// a writer exists, so nothing has been written to `fd` by then.
std::unique_ptr<RowWriter> StartWriter(const ImageShape& shape, const WriteSettings& settings,
                                       int fd, const std::string& name, std::string* error) {
    const OutputFormat format = settings.format;
    *error = FormatRefusal(shape.kind, format);
    if (!error->empty())
        return nullptr;
    const std::string unwritable = UnwritableShape(shape, name);
    if (!unwritable.empty()) {
        *error = unwritable;
        return nullptr;
    }
    if (format == OutputFormat::Pnm) {
        auto writer = std::make_unique<PnmRows>(fd, shape, name);
        // The header goes out here, so the writer returned expects the first row next. If it fails
        // the writer is destroyed and null returned.
        return writer->WriteHeader(shape, error) ? std::move(writer) : nullptr;
    }
    auto writer = std::make_unique<WicRows>(fd, shape, name);
    return writer->Begin(format, error) ? std::move(writer) : nullptr;
}

// The imaging component's own encodings, without the file's facts; the
// system starts the writeback itself.
std::unique_ptr<RowWriter> StartOutputWriter(const ImageShape& shape, const CommandLine& line,
                                             OutputFormat format, const std::string&, int fd,
                                             const std::string& name, std::function<void()>,
                                             std::string* error) {
    return StartWriter(shape, WriteSettingsFor(line, format), fd, name, error);
}

}  // namespace host
