// The choice of writer, and PNM.
#include "writers.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "format_writers.h"
#include "metadata.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Picks the encoder for an output and holds two pieces of the encoding itself: the PNM writer and
// the sign change of Lab bytes. StartOutputWriter gathers the facts and settings and passes them
// to StartWriter, which turns down a wrong kind or shape before it calls the format's own start
// function. A PnmWriter sends its header and rows through a queued WriteSink, so a failed write
// may surface at a later row or only in Finish.
#define QVHOST_AVX2 1
#include <immintrin.h>
#endif

namespace host {
namespace {

// The a* and b* bytes of three pixels, 48 bytes of them: the mask's
// period. A vector of 32 bytes takes two periods in three.
constexpr size_t kLabPeriod = 48;

// Byte i of a pixel run: the L* byte (i = 0, 3, 6...) stays as it is, the other two get their top
// bit flipped. An a* byte of 128 becomes 0, and 127 becomes 0xFF, which is -1 as a signed byte.
constexpr uint8_t LabMaskByte(size_t i) {
    return i % 3 == 0 ? 0 : 0x80;
}

#ifdef QVHOST_AVX2
// Blocks of 96 bytes (32 pixels) as three vectors; the pixels left over.
__attribute__((target("avx2"))) size_t SignedLabBlocksAvx2(const uint8_t* from, uint8_t* to,
                                                           size_t pixels) {
    constexpr size_t kBlock = 2 * kLabPeriod;
    // The aligned loads below need the 32-byte alignment; the pixels themselves are loaded and
    // stored unaligned, as rows may start anywhere.
    alignas(32) uint8_t bytes[kBlock];
    for (size_t j = 0; j < kBlock; ++j) bytes[j] = LabMaskByte(j);
    __m256i mask[3];
    for (int k = 0; k < 3; ++k)
        mask[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes + 32 * k));
    // Whole blocks only: 100 pixels are 300 bytes, so 3 blocks, and the 4 pixels left over are
    // returned for the caller to convert.
    const size_t blocks = pixels * 3 / kBlock;
    for (size_t b = 0; b < blocks; ++b, from += kBlock, to += kBlock)
        for (int k = 0; k < 3; ++k) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32 * k));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + 32 * k),
                                _mm256_xor_si256(v, mask[k]));
        }
    return pixels - blocks * (kBlock / 3);
}
#endif

class PnmWriter : public RowWriter {
public:
    PnmWriter(int fd, const WriteSettings& settings, std::string name)
        : sink_(fd, SinkOptions(settings)), name_(std::move(name)) {
        // Queued before the header, so that header and rows take the same path and reach the file
        // in order.
        sink_.Queue(true);
    }
    bool Begin(const ImageShape& shape, std::string* error) {
        const std::string header = std::string(shape.planes == 1 ? "P5" : "P6") + "\n" +
                                   std::to_string(shape.columns) + " " +
                                   std::to_string(shape.rows) + "\n255\n";
        // WriteRow takes this many bytes from each row pointer, so Begin must come before the
        // first row.
        rowBytes_ = shape.RowBytes();
        return Put(reinterpret_cast<const uint8_t*>(header.data()), header.size(), error);
    }
    bool WriteRow(const uint8_t* row, std::string* error) override {
        return Put(row, rowBytes_, error);
    }
    // Rows still in buffers are written here, so success is known only after this call. The
    // message uses the sink's kept failure because errno belongs to each thread and the failed
    // write may have been on the sink's.
    bool Finish(std::string* error) override {
        if (sink_.Flush())
            return true;
        *error = WriteFailure(name_, std::strerror(sink_.failure()));
        return false;
    }

private:
    bool Put(const uint8_t* data, size_t size, std::string* error) {
        // A queued Write gives the full size or -1 with errno set from the first failure, so there
        // is no partial count to handle.
        if (sink_.Write(data, size) >= 0)
            return true;
        *error = WriteFailure(name_, std::strerror(errno));
        return false;
    }
    WriteSink sink_;
    std::string name_;
    size_t rowBytes_ = 0;
};

std::unique_ptr<RowWriter> StartPnm(const ImageShape& shape, const WriteSettings& settings, int fd,
                                    const std::string& name, std::string* error) {
    auto writer = std::make_unique<PnmWriter>(fd, settings, name);
    if (!writer->Begin(shape, error))
        return nullptr;
    return writer;
}

}  // namespace

void SignedLabBytesPlain(const uint8_t* __restrict from, uint8_t* __restrict to, size_t pixels) {
    constexpr auto kMask = [] {
        std::array<uint8_t, kLabPeriod> mask{};
        for (size_t j = 0; j < kLabPeriod; ++j) mask[j] = LabMaskByte(j);
        return mask;
    }();
    // Whole 48-byte periods first, then single pixels. As 48 is a multiple of 3, the second loop
    // starts on an L* byte: 20 pixels are 60 bytes, one period and 4 pixels.
    const size_t n = pixels * 3;
    size_t i = 0;
    for (; i + kLabPeriod <= n; i += kLabPeriod)
        for (size_t j = 0; j < kLabPeriod; ++j) to[i + j] = from[i + j] ^ kMask[j];
    for (; i < n; i += 3) {
        to[i] = from[i];
        to[i + 1] = SignedLabByte(from[i + 1]);
        to[i + 2] = SignedLabByte(from[i + 2]);
    }
}

void SignedLabBytes(const uint8_t* from, uint8_t* to, size_t pixels) {
#ifdef QVHOST_AVX2
    // The processor is asked once, at the first call; the AVX2 function may run only where this is
    // true.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        const size_t left = SignedLabBlocksAvx2(from, to, pixels);
        // Pixels turned into a byte offset: of 100 pixels 4 are left, so the plain loop goes on at
        // byte 288.
        const size_t done = 3 * (pixels - left);
        SignedLabBytesPlain(from + done, to + done, left);
        return;
    }
#endif
    SignedLabBytesPlain(from, to, pixels);
}

WriteSink::Options SinkOptions(const WriteSettings& settings, size_t rowBytes) {
    WriteSink::Options options;
    // Rows of 3072 bytes need 40 x 3072 = 122880, so 512 KiB is halved twice to 128 KiB; rows of
    // 9216 bytes keep 512 KiB.
    options.bufferBytes = WriteSink::BufferBytesFor(rowBytes);
    options.paced = settings.writeback;
    return options;
}

std::string WriteFailure(const std::string& name, const std::string& why) {
    return "cannot write " + name + ": " + why;
}

std::string FormatRefusal(PixelKind kind, OutputFormat format) {
    if (kind == PixelKind::Lab && format != OutputFormat::Tiff)
        return "Lab images can only be saved as TIFF (PNG, PNM and JPEG have no L*a*b* colour "
               "type here): use --format tiff or another --mode";
    return "";
}

std::unique_ptr<RowWriter> StartWriter(const ImageShape& shape, const WriteSettings& settings,
                                       int fd, const std::string& name, std::string* error) {
    // Both checks come before a writer exists, so a refused image leaves the file untouched.
    const std::string refusal = FormatRefusal(shape.kind, settings.format);
    if (!refusal.empty()) {
        *error = refusal;
        return nullptr;
    }
    const std::string unwritable = UnwritableShape(shape, name);
    if (!unwritable.empty()) {
        *error = unwritable;
        return nullptr;
    }
    switch (settings.format) {
        case OutputFormat::Tiff:
            return StartTiff(shape, settings, fd, name, error);
        case OutputFormat::Png:
            return StartPng(shape, settings, fd, name, error);
        case OutputFormat::Jpeg:
            return StartJpeg(shape, settings, fd, name, error);
        case OutputFormat::Pnm:
            return StartPnm(shape, settings, fd, name, error);
    }
    return nullptr;
}

std::unique_ptr<RowWriter> StartOutputWriter(const ImageShape& shape, const CommandLine& line,
                                             OutputFormat format, const std::string& input, int fd,
                                             const std::string& name,
                                             std::function<void()> writeback, std::string* error) {
    auto facts = std::make_shared<OutputFacts>();
    facts->software = std::string("qvhost ") + QVHOST_VERSION;
    std::string why;
    // Facts that can't be read end the save here, before anything is written.
    if (!ReadOutputFacts(input, shape.columns, shape.rows, facts.get(), &why)) {
        *error = "cannot read the header's facts: " + why;
        return nullptr;
    }
    WriteSettings settings = WriteSettingsFor(line, format);
    // WriteSettingsFor leaves the facts out, so they are added here; the shared pointer keeps them
    // alive for as long as a copy of the settings does.
    settings.facts = facts;
    settings.writeback = std::move(writeback);
    return StartWriter(shape, settings, fd, name, error);
}
}  // namespace host
