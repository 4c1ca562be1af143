// The TIFF, PNG and PNM writers, read back with libtiff, libpng and by hand.
#include "host/writers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "folder_test.h"

namespace {

// Makes an image whose byte i is i * 37 + 11 modulo 256: 11, 48, 85 and so on. 37 is odd, so 256
// bytes in a row hold each value once, and a byte that is lost, moved or swapped with its
// neighbour shows up when the pixels are compared. Gray gets one plane; RGB and Lab both get
// three, interleaved. The cast comes first so that the whole product is computed in size_t.
host::Image MakeImage(host::PixelKind kind, int rows, int columns) {
    host::Image im;
    im.kind = kind;
    im.rows = rows;
    im.columns = columns;
    im.planes = kind == host::PixelKind::Gray ? 1 : 3;
    im.pixels.resize(static_cast<size_t>(rows) * columns * im.planes);
    for (size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
    return im;
}

// Sets only the format and the Lab encoding. The compression stays at the default of
// WriteSettings, so a test that depends on one sets it itself.
host::WriteSettings In(host::OutputFormat f, host::LabEncoding lab = host::LabEncoding::CieLab) {
    host::WriteSettings settings;
    settings.format = f;
    settings.lab = lab;
    return settings;
}

class Writers : public hosttest::FolderTest {
protected:
    // Writes through a descriptor as qvhost does; the descriptor stays open
    // until the writer is done.
    void Write(const host::Image& im, const host::WriteSettings& settings,
               const std::string& path) {
        // O_TRUNC matters because the tests write to the same path again in their loops. Without
        // O_CLOEXEC the descriptor has no flags, so F_GETFD below gives 0 while it is open and -1
        // once it is closed.
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        // A failed ASSERT returns from this helper only; the calling test goes on and then fails
        // on what it reads back.
        ASSERT_GE(fd, 0);
        std::string error;
        EXPECT_TRUE(host::WriteImage(im, settings, fd, path, &error)) << error;
        // The writer leaves the caller's descriptor open.
        EXPECT_EQ(fcntl(fd, F_GETFD), 0);
        close(fd);
    }
};

// The members have the exact widths that libtiff stores through the pointers given to
// TIFFGetField. That call is variadic, so the compiler would not catch a member of the wrong size.
struct TiffBack {
    uint16_t photometric = 0, samples = 0, bits = 0, planar = 0, compression = 0;
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// A file that does not open gives a TiffBack of zeros and no pixels, which the callers'
// expectations then reject.
TiffBack ReadTiff(const std::string& path) {
    TiffBack t;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return t;
    // Photometric has no default to fall back on. A missing tag leaves 0, which is none of the
    // values the tests expect; the Defaulted calls below fill in libtiff's default for a tag the
    // file leaves out.
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    const tmsize_t line = TIFFScanlineSize(tif);
    t.pixels.resize(static_cast<size_t>(line) * t.height);
    // Rows are read from the top down, as libtiff needs for compressed strips, where a row can
    // only be decoded after the ones before it.
    for (uint32_t y = 0; y < t.height; ++y) TIFFReadScanline(tif, t.pixels.data() + y * line, y);
    TIFFClose(tif);
    return t;
}

TEST_F(Writers, TiffGrayAndRgbKeepEveryByteInEveryCompression) {
    // 300 rows of 1000 RGB pixels span several strips, the last one short.
    const std::pair<host::TiffCompression, uint16_t> kCompressions[] = {
        {host::TiffCompression::None, COMPRESSION_NONE},
        {host::TiffCompression::Deflate, COMPRESSION_ADOBE_DEFLATE},
        {host::TiffCompression::Lzw, COMPRESSION_LZW}};
    for (const auto& [compression, tag] : kCompressions)
        for (host::PixelKind kind : {host::PixelKind::Gray, host::PixelKind::Rgb}) {
            const host::Image im = MakeImage(kind, 300, 1000);
            const std::string path = root + "/x.tif";
            host::WriteSettings settings = In(host::OutputFormat::Tiff);
            settings.compression = compression;
            // The same path serves all six combinations, each truncating the file of the one
            // before.
            Write(im, settings, path);
            const TiffBack t = ReadTiff(path);
            EXPECT_EQ(t.compression, tag);
            EXPECT_EQ(t.photometric,
                      kind == host::PixelKind::Gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
            EXPECT_EQ(t.samples, im.planes);
            EXPECT_EQ(t.bits, 8);
            EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
            EXPECT_EQ(t.width, 1000u);
            EXPECT_EQ(t.height, 300u);
            // Comparing the vectors checks the length as well as every byte, so a missing or extra
            // row fails too.
            EXPECT_EQ(t.pixels, im.pixels);
        }
}

TEST_F(Writers, CieLabTiffStoresAAndBAsSignedBytes) {
    host::Image im = MakeImage(host::PixelKind::Lab, 2, 3);
    // L 0..255, a* and b* as the module gives them: a* + 128.
    const uint8_t lab[] = {0,  128, 128, 255, 0,   255, 100, 127, 129,
                           50, 1,   254, 200, 200, 56,  10,  128, 0};
    // The 18 values replace the pattern and must stay 2 rows x 3 columns x 3 planes, the size the
    // image still declares.
    im.pixels.assign(std::begin(lab), std::end(lab));
    const std::string path = root + "/lab.tif";
    Write(im, In(host::OutputFormat::Tiff), path);
    const TiffBack t = ReadTiff(path);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_CIELAB);
    // An ASSERT, since the loop below indexes both vectors by the length of one.
    ASSERT_EQ(t.pixels.size(), im.pixels.size());
    for (size_t i = 0; i < im.pixels.size(); ++i) {
        if (i % 3 == 0) {
            EXPECT_EQ(t.pixels[i], im.pixels[i]) << "L is unsigned";
        } else {
            // Read as two's complement, the stored byte is the module's value less 128: 128 comes
            // back as 0, 0 as -128, 127 as -1 and 255 as 127.
            const int signedValue = static_cast<int8_t>(t.pixels[i]);
            EXPECT_EQ(signedValue, im.pixels[i] - 128) << "byte " << i;
        }
    }
}

// With IccLab, a* and b* keep their offset of 128, so the file's bytes equal the image's, with no
// change of sign as in the CieLab case.
TEST_F(Writers, IccLabTiffKeepsTheModulesBytes) {
    const host::Image im = MakeImage(host::PixelKind::Lab, 40, 50);
    const std::string path = root + "/icc.tif";
    Write(im, In(host::OutputFormat::Tiff, host::LabEncoding::IccLab), path);
    const TiffBack t = ReadTiff(path);
    EXPECT_EQ(t.photometric, PHOTOMETRIC_ICCLAB);
    EXPECT_EQ(t.pixels, im.pixels);
}

TEST_F(Writers, LabTiffNamesTheD65White) {
    const host::Image im = MakeImage(host::PixelKind::Lab, 4, 4);
    const std::string path = root + "/white.tif";
    Write(im, In(host::OutputFormat::Tiff), path);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // libtiff hands out a pointer to its own pair of floats, the x and y of the white point. It is
    // valid only while the file is open, so the values are checked before TIFFClose.
    float* white = nullptr;
    ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_WHITEPOINT, &white));
    EXPECT_NEAR(white[0], 0.3127, 1e-4);
    EXPECT_NEAR(white[1], 0.3290, 1e-4);
    TIFFClose(tif);
}

// Reads a PNG through libpng's simplified interface, in its own format
// (gray or RGB, 8 bits).
std::vector<uint8_t> ReadPng(const std::string& path, int* colorType, uint32_t* w, uint32_t* h) {
    png_image image;
    // libpng's simplified reader requires a zeroed structure with its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    // On failure the outputs are left untouched, so the caller still sees the type -1 and the zero
    // size it started with.
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    *w = image.width;
    *h = image.height;
    *colorType = (image.format & PNG_FORMAT_FLAG_COLOR) ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
    // The format is left as the file gave it, so the size is that of the file's own channels and
    // no conversion hides a wrong colour type.
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without padding, the layout of Image::pixels. This call
    // also releases libpng's state, whether or not it succeeds.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        return {};
    return pixels;
}

TEST_F(Writers, PngGrayAndRgbKeepEveryByte) {
    for (host::PixelKind kind : {host::PixelKind::Gray, host::PixelKind::Rgb}) {
        const host::Image im = MakeImage(kind, 33, 71);
        const std::string path = root + "/x.png";
        Write(im, In(host::OutputFormat::Png), path);
        int type = -1;
        uint32_t w = 0, h = 0;
        const std::vector<uint8_t> back = ReadPng(path, &type, &w, &h);
        EXPECT_EQ(type, kind == host::PixelKind::Gray ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB);
        EXPECT_EQ(w, 71u);
        EXPECT_EQ(h, 33u);
        EXPECT_EQ(back, im.pixels);
    }
}

TEST_F(Writers, PnmIsPgmForGrayAndPpmForRgb) {
    for (host::PixelKind kind : {host::PixelKind::Gray, host::PixelKind::Rgb}) {
        const host::Image im = MakeImage(kind, 5, 7);
        const std::string path = root + "/x.pnm";
        Write(im, In(host::OutputFormat::Pnm), path);
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        // The header names the width before the height, so 5 rows of 7 columns read "7 5"; unequal
        // sides reveal a swap.
        const std::string header =
            kind == host::PixelKind::Gray ? "P5\n7 5\n255\n" : "P6\n7 5\n255\n";
        const std::string text = all.str();
        ASSERT_EQ(text.substr(0, header.size()), header);
        // Everything after the header must be the pixels: 35 bytes for gray, 105 for RGB, with
        // nothing trailing.
        EXPECT_EQ(std::vector<uint8_t>(text.begin() + header.size(), text.end()), im.pixels);
    }
    EXPECT_EQ(host::ExtensionFor(host::PixelKind::Gray, host::OutputFormat::Pnm), ".pgm");
    EXPECT_EQ(host::ExtensionFor(host::PixelKind::Rgb, host::OutputFormat::Pnm), ".ppm");
}

TEST_F(Writers, LabIsRefusedForPngPnmAndJpegAndNothingIsWritten) {
    const host::Image im = MakeImage(host::PixelKind::Lab, 4, 4);
    for (host::OutputFormat f :
         {host::OutputFormat::Png, host::OutputFormat::Pnm, host::OutputFormat::Jpeg}) {
        // FormatRefusal answers with the reason as text, and with an empty string when the pair is
        // allowed, as the last two checks show.
        EXPECT_NE(host::FormatRefusal(host::PixelKind::Lab, f).find("only be saved as TIFF"),
                  std::string::npos);
        const std::string path = root + "/lab.out";
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        std::string error;
        EXPECT_FALSE(host::WriteImage(im, In(f), fd, path, &error));
        EXPECT_NE(error.find("TIFF"), std::string::npos);
        // The end offset of the freshly truncated file is its size, so 0 shows that the refusal
        // came before any output, even a header.
        EXPECT_EQ(lseek(fd, 0, SEEK_END), 0) << "no byte written";
        close(fd);
    }
    EXPECT_EQ(host::FormatRefusal(host::PixelKind::Rgb, host::OutputFormat::Png), "");
    EXPECT_EQ(host::FormatRefusal(host::PixelKind::Lab, host::OutputFormat::Tiff), "");
}

TEST_F(Writers, AWriteFailureIsReported) {
    const host::Image im = MakeImage(host::PixelKind::Rgb, 64, 64);
    // /dev/full opens normally but fails each write with ENOSPC, so the error can only come from
    // writing.
    const int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    for (host::OutputFormat f :
         {host::OutputFormat::Png, host::OutputFormat::Pnm, host::OutputFormat::Jpeg}) {
        std::string error;
        // "full" is just the name given for messages; the bytes go to the descriptor, and the
        // error must carry this name.
        EXPECT_FALSE(host::WriteImage(im, In(f), fd, "full", &error));
        EXPECT_NE(error.find("cannot write full"), std::string::npos) << error;
    }
    close(fd);
}

// Where a strip starts, counted from the beginning of the file, and its length as stored, which is
// the compressed length if there is compression.
struct Strip {
    uint64_t offset, bytes;
};

// The strips of a TIFF as libtiff laid them out.
std::vector<Strip> StripsOf(const std::string& path) {
    std::vector<Strip> strips;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr)
        return strips;
    // Both arrays belong to libtiff and go away with TIFFClose, so their values are copied into
    // the vector first.
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    if (TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) == 1 &&
        TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) == 1)
        for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
            strips.push_back({offsets[s], counts[s]});
    TIFFClose(tif);
    return strips;
}

// Uncompressed rows go to their strips one by one: the strips lie end to
// end, each as many whole rows as a strip holds (the last fewer), and read
// back as written, CIE L*a*b* with a* and b* signed.
TEST_F(Writers, UncompressedStripsLieEndToEndInWholeRows) {
    for (host::PixelKind kind :
         {host::PixelKind::Gray, host::PixelKind::Rgb, host::PixelKind::Lab}) {
        const host::Image im = MakeImage(kind, 300, 1000);
        const size_t rowBytes = static_cast<size_t>(im.columns) * im.planes;
        // Whole rows that fit in 256 KiB. Gray rows of 1000 bytes give 262, so 300 rows make two
        // strips of 262 and 38; RGB and Lab rows of 3000 bytes give 87, so four strips, the last
        // of 39. The strip count below is this division rounded up.
        const size_t rowsPerStrip = 256 * 1024 / rowBytes;
        host::WriteSettings settings = In(host::OutputFormat::Tiff);
        settings.compression = host::TiffCompression::None;
        const std::string path = root + "/raw.tif";
        Write(im, settings, path);
        const std::vector<Strip> strips = StripsOf(path);
        ASSERT_EQ(strips.size(), (300 + rowsPerStrip - 1) / rowsPerStrip);
        for (size_t k = 0; k < strips.size(); ++k) {
            // The subtraction cannot wrap, as k * rowsPerStrip stays below 300 for every strip
            // counted above.
            const size_t rows = std::min(rowsPerStrip, 300 - k * rowsPerStrip);
            EXPECT_EQ(strips[k].bytes, rows * rowBytes) << "strip " << k;
            if (k > 0) {
                EXPECT_EQ(strips[k].offset, strips[k - 1].offset + strips[k - 1].bytes) << k;
            }
        }
        std::vector<uint8_t> want = im.pixels;
        // SignedLabBytes takes a count of pixels, not bytes, hence the division by 3.
        if (kind == host::PixelKind::Lab)
            host::SignedLabBytes(im.pixels.data(), want.data(), want.size() / 3);
        EXPECT_EQ(ReadTiff(path).pixels, want) << static_cast<int>(kind);
    }
}

// The file size limit `bytes` (its signal ignored, as qvhost does) while
// it lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &before_);
        // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG instead,
        // so this must come before the limit is set.
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        // Only the soft limit is lowered. The hard one stays, as an unprivileged process could not
        // raise it again afterwards.
        const rlimit limit{bytes, before_.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undone in the opposite order: the limit goes first, so that the old signal handling is never
    // in force under the lowered limit.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    rlimit before_{};
    void (*handler_)(int) = nullptr;
};

// A TIFF that ends early (the disk full) is named by the first row of the
// strip where it ended, as libtiff names a strip it could not write,
// whether the writing thread tells of it while later strips are still
// being made (9 MB: many of its buffers) or only at the end (0.9 MB: one);
// a directory cut short is libtiff's own message.
TEST_F(Writers, ATiffCutShortNamesTheStripWhereTheFileEnded) {
    const uint32_t rowsPerStrip = 256 * 1024 / 3000;  // rows of 1000 RGB pixels
    for (int rows : {300, 3000}) {
        for (host::TiffCompression c : {host::TiffCompression::None, host::TiffCompression::Lzw}) {
            const host::Image im = MakeImage(host::PixelKind::Rgb, rows, 1000);
            host::WriteSettings settings = In(host::OutputFormat::Tiff);
            settings.compression = c;
            const std::string whole = root + "/whole.tif";
            // Written without a limit to learn where each strip lies. The same image and settings
            // then give the cut file the same layout, so these offsets can serve as limits.
            Write(im, settings, whole);
            const std::vector<Strip> strips = StripsOf(whole);
            ASSERT_EQ(strips.size(), (rows + rowsPerStrip - 1) / rowsPerStrip);
            const std::string cut = root + "/cut.tif";
            auto failure = [&](uint64_t limit) {
                const int fd = open(cut.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
                std::string error;
                {
                    // The limit holds for the whole process, so it is confined to this block and
                    // lifted before the test does anything else.
                    const FileSizeLimit held(limit);
                    EXPECT_FALSE(host::WriteImage(im, settings, fd, "cut", &error)) << limit;
                }
                close(fd);
                return error;
            };
            // The first, second, middle and last strips. 3000 rows make 35 strips, so k is 0, 1,
            // 17 and 34, and the rows named are 0, 87, 1479 and 2958.
            for (size_t k : {size_t{0}, size_t{1}, strips.size() / 2, strips.size() - 1}) {
                const std::string expected =
                    "cannot write cut: TIFFAppendToStrip: Write error at "
                    "scanline " +
                    std::to_string(k * rowsPerStrip);
                const Strip& s = strips[k];
                // Room for none of the strip, for half of it, and for all but its last byte: each
                // must name the same strip.
                for (uint64_t limit : {s.offset, s.offset + s.bytes / 2, s.offset + s.bytes - 1})
                    EXPECT_EQ(failure(limit), expected)
                        << rows << " rows, strip " << k << ", limit " << limit;
            }
            const uint64_t end = strips.back().offset + strips.back().bytes;
            // All strips fit under this limit and only one byte more, so what is cut is the
            // directory, which libtiff writes after them.
            const std::string directory = failure(end + 1);
            // rfind from position 0 tests for a prefix; the rest of the message is left open.
            EXPECT_EQ(directory.rfind("cannot write cut: TIFFWriteDirectory", 0), 0) << directory;
        }
    }
}

TEST(SignedLabByte, IsTheOffsetByteMinus128AsTwosComplement) {
    // The counter is an int because a uint8_t would wrap before 256 and never end the loop. 0
    // gives -128, 128 gives 0 and 255 gives 127.
    for (int v = 0; v < 256; ++v)
        EXPECT_EQ(static_cast<int8_t>(host::SignedLabByte(static_cast<uint8_t>(v))), v - 128);
}

TEST(SignedLabByte, ARowChangesItsABytesByTheRuleAndNothingElse) {
    // Rows around the 16- and 32-pixel blocks, and one in which every byte
    // value stands in each of the three places; guard bytes on either side
    // of the copy, and the row it is made from left as it was. Both the
    // kernel the processor takes and the plain one.
    using Kernel = void (*)(const uint8_t*, uint8_t*, size_t);
    for (const Kernel kernel : {Kernel{host::SignedLabBytes}, Kernel{host::SignedLabBytesPlain}})
        for (const size_t pixels : {1, 15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 256, 257}) {
            // Eight bytes more than the pixels need: four guard bytes before them and four after.
            std::vector<uint8_t> row(pixels * 3 + 8);
            // Each of the three places steps by 1 from pixel to pixel, 85 apart from the next, so
            // the rows of 256 and 257 pixels carry every value in each place.
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = static_cast<uint8_t>(i / 3 + 85 * (i % 3) + 3);
            const std::vector<uint8_t> before = row;
            std::vector<uint8_t> made(row.size(), 0x5A);
            kernel(row.data() + 4, made.data() + 4, pixels);
            ASSERT_EQ(row, before) << pixels << " pixels";
            for (size_t i = 0; i < row.size(); ++i) {
                // With one pixel, bytes 4 to 6 of the 11 are inside: 4 is L and must be copied, 5
                // and 6 are a* and b* and must be converted, and the others must still hold the
                // filler.
                const bool inside = i >= 4 && i < 4 + pixels * 3;
                const bool ab = inside && (i - 4) % 3 != 0;
                ASSERT_EQ(made[i], !inside ? 0x5A
                                   : ab    ? host::SignedLabByte(row[i])
                                           : row[i])
                    << pixels << " pixels, byte " << i;
            }
        }
}

}  // namespace
