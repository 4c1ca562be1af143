// What every platform's writers share.
#include "writers.h"

namespace host {

// Holds the steps around the writers that do not depend on the platform. WriteSettingsFor turns
// the command line into settings, and WriteImage hands them with the image's shape to StartWriter,
// then feeds the rows and finishes. UnwritableShape is the shape check a writer makes before it
// starts, and ExtensionFor picks the file name's ending.
std::string ExtensionFor(PixelKind kind, OutputFormat format) {
    switch (format) {
        case OutputFormat::Tiff:
            return ".tif";
        case OutputFormat::Png:
            return ".png";
        case OutputFormat::Pnm:
            return kind == PixelKind::Gray ? ".pgm" : ".ppm";
        case OutputFormat::Jpeg:
            return ".jpg";
#ifdef _WIN32
        case OutputFormat::Bmp:
            return ".bmp";
#endif
    }
    return "";
}

// Empty when the shape can be written: at least one pixel each way and 1 or 3 planes. A 0 x 20
// image or one with 4 planes gets the message.
std::string UnwritableShape(const ImageShape& shape, const std::string& name) {
    if (shape.rows > 0 && shape.columns > 0 && (shape.planes == 1 || shape.planes == 3))
        return "";
    return "cannot write " + name + ": an image of " + std::to_string(shape.columns) + " x " +
           std::to_string(shape.rows) + " pixels and " + std::to_string(shape.planes) + " planes";
}

WriteSettings WriteSettingsFor(const CommandLine& line, OutputFormat format) {
    WriteSettings settings;
    settings.format = format;
    settings.lab = line.lab;
    // An option not given on the command line gets its default here, so the writers see settled
    // values.
    settings.compression = line.compression.value_or(TiffCompression::Deflate);
    settings.quality = line.quality.value_or(kDefaultJpegQuality);
    settings.subsampling = line.subsampling.value_or(JpegSubsampling::Full444);
    return settings;
}

bool WriteImage(const Image& image, const WriteSettings& settings, int fd, const std::string& name,
                std::string* error) {
    const ImageShape shape{image.kind, image.rows, image.columns, image.planes};
    std::unique_ptr<RowWriter> writer = StartWriter(shape, settings, fd, name, error);
    if (writer == nullptr)
        return false;
    // Rows go in order from 0. The first failure ends the work without Finish, and `error` keeps
    // the writer's message.
    for (int y = 0; y < image.rows; ++y)
        if (!writer->WriteRow(image.Row(y), error))
            return false;
    // Part of the result: a writer may put out its data only now, so a failure here means the
    // image was not saved.
    return writer->Finish(error);
}

}  // namespace host
