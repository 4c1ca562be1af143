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

class PnmWriter : public RowWriter {
public:
    PnmWriter(int fd, const WriteSettings& settings, std::string name)
        : sink_(fd, SinkOptions(settings)), name_(std::move(name)) {
        sink_.Queue(true);
    }
    bool Begin(const ImageShape& shape, std::string* error) {
        const std::string header = std::string(shape.planes == 1 ? "P5" : "P6") + "\n" +
                                   std::to_string(shape.columns) + " " +
                                   std::to_string(shape.rows) + "\n255\n";
        rowBytes_ = shape.RowBytes();
        return Put(reinterpret_cast<const uint8_t*>(header.data()), header.size(), error);
    }
    bool WriteRow(const uint8_t* row, std::string* error) override {
        return Put(row, rowBytes_, error);
    }
    bool Finish(std::string* error) override {
        if (sink_.Flush())
            return true;
        *error = WriteFailure(name_, std::strerror(sink_.failure()));
        return false;
    }

private:
    bool Put(const uint8_t* data, size_t size, std::string* error) {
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

WriteSink::Options SinkOptions(const WriteSettings& settings, size_t rowBytes) {
    WriteSink::Options options;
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
