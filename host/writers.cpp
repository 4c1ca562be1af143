// The choice of writer, and PNM.
#include "writers.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "format_writers.h"
#include "metadata.h"

namespace host {
namespace {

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
            *error = WriteFailure(name_, std::strerror(errno));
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

std::unique_ptr<RowWriter> StartPnm(const ImageShape& shape, int fd, const std::string& name,
                                    std::string* error) {
    auto writer = std::make_unique<PnmWriter>(fd, name);
    if (!writer->Begin(shape, error))
        return nullptr;
    return writer;
}

}  // namespace

WriteSink::Options SinkOptions(const WriteSettings& settings) {
    WriteSink::Options options;
    options.paced = settings.writeback;
    return options;
}

std::string WriteFailure(const std::string& name, const std::string& why) {
    return "cannot write " + name + ": " + why;
}

FILE* StreamOn(int fd, const std::string& name, std::string* error) {
    const int own = dup(fd);
    FILE* stream = own >= 0 ? fdopen(own, "wb") : nullptr;
    if (stream == nullptr) {
        *error = WriteFailure(name, std::strerror(errno));
        if (own >= 0)
            close(own);
    }
    return stream;
}

bool CloseStream(FILE** stream, const std::string& name, std::string* error) {
    FILE* file = *stream;
    *stream = nullptr;
    if (file == nullptr || std::fclose(file) == 0)
        return true;
    if (error != nullptr)
        *error = WriteFailure(name, std::strerror(errno));
    return false;
}

std::string FormatRefusal(PixelKind kind, OutputFormat format) {
    if (kind == PixelKind::Lab && format != OutputFormat::Tiff)
        return "Lab images can only be saved as TIFF (PNG, PNM and JPEG have no L*a*b* colour "
               "type here): use --format tiff or another --mode";
    return "";
}

std::unique_ptr<RowWriter> StartWriter(const ImageShape& shape, const WriteSettings& settings,
                                       int fd, const std::string& name, std::string* error) {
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
            return StartPnm(shape, fd, name, error);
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
    if (!ReadOutputFacts(input, shape.columns, shape.rows, facts.get(), &why)) {
        *error = "cannot read the header's facts: " + why;
        return nullptr;
    }
    WriteSettings settings = WriteSettingsFor(line, format);
    settings.facts = facts;
    settings.writeback = std::move(writeback);
    return StartWriter(shape, settings, fd, name, error);
}
}  // namespace host
