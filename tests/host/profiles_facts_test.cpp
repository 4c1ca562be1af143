// The ICC profiles against the encoding they describe, and the facts and
// profiles in each format's own containers, read back with libtiff,
// libpng and by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "folder_test.h"
#include "host/icc_build.h"
#include "host/icc_profile.h"
#include "host/metadata.h"
#include "host/writers.h"

namespace {

// L* of an 8-bit value through a profile (relative colorimetric, D50).
double Lightness(const std::vector<uint8_t>& profile, int planes, uint8_t value) {
    cmsHPROFILE in =
        cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(in, planes == 1 ? TYPE_GRAY_8 : TYPE_RGB_8, lab,
                                         TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    const uint8_t pixel[3] = {value, value, value};
    cmsCIELab out{};
    cmsDoTransform(t, pixel, &out, 1);
    cmsDeleteTransform(t);
    cmsCloseProfile(lab);
    cmsCloseProfile(in);
    return out.L;
}

// The encoding's L* of a neutral byte: E' = v / 255 x 1.402 / 1.3584, the
// Photo YCC transfer function, the CIE function of the luminance.
double EncodingLightness(uint8_t v) {
    const double e = v / 255.0 * 1.402 / 1.3584;
    const double y = e >= 0.081 ? std::pow((e + 0.0993) / 1.0993, 2.22222) : e / 4.5;
    return y > 216.0 / 24389 ? 116 * std::cbrt(y) - 16 : y * 24389.0 / 27;
}

TEST(IccProfile, NeutralBytesHaveTheEncodingsLightness) {
    const std::vector<uint8_t>& rgb = host::ProfileFor(host::PixelKind::Rgb);
    const std::vector<uint8_t>& gray = host::ProfileFor(host::PixelKind::Gray);
    ASSERT_GT(rgb.size(), 128u);
    ASSERT_GT(gray.size(), 128u);
    EXPECT_TRUE(host::ProfileFor(host::PixelKind::Lab).empty());
    for (int v : {5, 20, 64, 128, 200, 240, 247}) {
        const double want = EncodingLightness(static_cast<uint8_t>(v));
        EXPECT_NEAR(Lightness(rgb, 3, static_cast<uint8_t>(v)), want, 0.05) << v;
        EXPECT_NEAR(Lightness(gray, 1, static_cast<uint8_t>(v)), want, 0.05) << v;
    }
    EXPECT_NEAR(host::kReferenceWhite8, 247.07, 0.01);
    EXPECT_NEAR(Lightness(rgb, 3, 128), 59.66, 0.02) << "not sRGB's 53.6";
    // Above reference white the RGB keeps the highlights apart; the gray
    // profile clips them at white.
    EXPECT_GT(Lightness(rgb, 3, 255), Lightness(rgb, 3, 251) + 0.5);
    EXPECT_GT(Lightness(rgb, 3, 255), 102);
    EXPECT_NEAR(Lightness(gray, 1, 255), 100, 0.05);
}

// qvhost holds the bytes the build made; Little CMS makes them again here.
TEST(IccProfile, QvhostHoldsWhatLittleCmsBuilds) {
    for (host::PixelKind kind :
         {host::PixelKind::Gray, host::PixelKind::Rgb, host::PixelKind::Lab}) {
        const std::vector<uint8_t> built = host::BuildProfile(kind);
        EXPECT_EQ(built.empty(), kind == host::PixelKind::Lab);
        EXPECT_EQ(host::ProfileFor(kind), built) << static_cast<int>(kind);
    }
}

TEST(IccProfile, TheSameBytesEveryTime) {
    const std::vector<uint8_t>& rgb = host::ProfileFor(host::PixelKind::Rgb);
    // The creation date is fixed: 2026-01-01 00:00:00.
    const uint8_t date[12] = {0x07, 0xEA, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(rgb.data() + 24, date, sizeof date), 0);
    EXPECT_EQ(std::memcmp(rgb.data() + 16, "RGB XYZ ", 8), 0);
    EXPECT_EQ(std::memcmp(host::ProfileFor(host::PixelKind::Gray).data() + 16, "GRAY", 4), 0);
}

// Facts of a header with a scanner, a pixel size and a copyright, for an
// upright BASE image.
std::shared_ptr<host::OutputFacts> SomeFacts() {
    auto f = std::make_shared<host::OutputFacts>();
    f->disc.levelMask = 0x3E;
    f->disc.scanTime = 831211200;
    f->disc.medium = 1;
    f->disc.scannerVendor = "ACME";
    f->disc.scannerProduct = "FS 2000";
    f->disc.pixelSizeHundredths = 1200;
    f->disc.copyrightStatus = 0x01;
    f->disc.copyrightFile = "R.TXT";
    f->level = 3;
    f->width = 768;
    f->height = 512;
    f->software = "qvhost test";
    return f;
}

TEST(Metadata, LevelsOfSizesAndPixelsPerInch) {
    EXPECT_EQ(host::LevelOfSize(768, 512), 3);
    EXPECT_EQ(host::LevelOfSize(2048, 3072), 5) << "upright portrait";
    EXPECT_EQ(host::LevelOfSize(100, 100), 0);
    host::OutputFacts f = *SomeFacts();
    // 12 micrometres at BASE*16 are 48 at BASE: 25400 / 48 per inch.
    EXPECT_EQ(host::PixelsPerInch(f), std::make_pair(uint32_t{2540000}, uint32_t{4800}));
    f.level = 5;
    EXPECT_EQ(host::PixelsPerInch(f), std::make_pair(uint32_t{2540000}, uint32_t{1200}));
    f.disc.pixelSizeHundredths.reset();
    EXPECT_FALSE(host::PixelsPerInch(f));
    EXPECT_EQ(host::DescriptionText(*SomeFacts()),
              "Photo CD image at BASE (768 x 512); colour reversal film");
}

TEST(Metadata, ExifIsATiffStructureAndXmpAPacket) {
    const host::EncodedMetadata m = host::EncodeMetadata(*SomeFacts());
    ASSERT_GT(m.exif.size(), 8u);
    EXPECT_EQ(std::memcmp(m.exif.data(), "II*\0", 4), 0);
    const std::string exif(m.exif.begin(), m.exif.end());
    for (const char* text : {"ACME", "FS 2000", "1996:05:04 12:00:00",
                             "restrictions apply, see RIGHTS/R.TXT", "qvhost test"})
        EXPECT_NE(exif.find(text), std::string::npos) << text;
    EXPECT_EQ(m.xmp.rfind("<?xpacket begin=", 0), 0u) << m.xmp.substr(0, 40);
    for (const char* text : {"photocd:Level=\"BASE\"", "photocd:ScannerPixelSize=\"12.00\"",
                             "photocd:ScanTime=\"1996-05-04T12:00:00Z\"", host::kPhotoCdNamespace})
        EXPECT_NE(m.xmp.find(text), std::string::npos) << text << "\n" << m.xmp;
}

host::Image Gradient(host::PixelKind kind) {
    host::Image im;
    im.kind = kind;
    im.rows = 512;
    im.columns = 768;
    im.planes = kind == host::PixelKind::Gray ? 1 : 3;
    im.pixels.resize(static_cast<size_t>(im.rows) * im.columns * im.planes);
    for (size_t i = 0; i < im.pixels.size(); ++i) im.pixels[i] = static_cast<uint8_t>(i / 7);
    return im;
}

class Containers : public hosttest::FolderTest {
protected:
    // Writes `kind` with the facts to `name` through a write-only
    // descriptor; the file's bytes.
    std::string Write(host::OutputFormat format, host::PixelKind kind, const std::string& name) {
        host::WriteSettings settings;
        settings.format = format;
        settings.facts = SomeFacts();
        path = root + "/" + name;
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        std::string error;
        EXPECT_TRUE(host::WriteImage(Gradient(kind), settings, fd, path, &error)) << error;
        close(fd);
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path;
};

TEST_F(Containers, TiffHasTheTagsTheExifIfdTheXmpAndTheProfile) {
    for (host::PixelKind kind :
         {host::PixelKind::Gray, host::PixelKind::Rgb, host::PixelKind::Lab}) {
        Write(host::OutputFormat::Tiff, kind, "x.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        char* make = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_MAKE, &make));
        EXPECT_STREQ(make, "ACME");
        float resolution = 0;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_XRESOLUTION, &resolution));
        EXPECT_NEAR(resolution, 25400 / 48.0, 0.01);
        uint32_t size = 0;
        void* data = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_XMLPACKET, &size, &data));
        EXPECT_NE(std::string(static_cast<char*>(data), size).find("photocd:Medium"),
                  std::string::npos);
        EXPECT_EQ(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &size, &data) == 1,
                  kind != host::PixelKind::Lab)
            << "a profile for gray and RGB only";
        uint64_t exif = 0;
        ASSERT_TRUE(TIFFGetField(tif, TIFFTAG_EXIFIFD, &exif));
        ASSERT_EQ(TIFFReadEXIFDirectory(tif, exif), 1);
        char* original = nullptr;
        ASSERT_TRUE(TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &original));
        EXPECT_STREQ(original, "1996:05:04 12:00:00");
        TIFFClose(tif);
    }
}

TEST_F(Containers, PngHasTheProfileExifXmpAndPixelSize) {
    Write(host::OutputFormat::Png, host::PixelKind::Rgb, "x.png");
    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    EXPECT_TRUE(png_get_iCCP(png, info, &name, &compression, &profile, &length));
    EXPECT_EQ(std::vector<uint8_t>(profile, profile + length),
              host::ProfileFor(host::PixelKind::Rgb));
    png_bytep exif = nullptr;
    EXPECT_TRUE(png_get_eXIf_1(png, info, &length, &exif));
    EXPECT_EQ(std::memcmp(exif, "II*\0", 4), 0);
    png_textp texts = nullptr;
    int count = 0;
    png_get_text(png, info, &texts, &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(texts[0].key, "XML:com.adobe.xmp");
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    EXPECT_TRUE(png_get_pHYs(png, info, &x, &y, &unit));
    EXPECT_EQ(x, 20833u) << "48 micrometres";
    EXPECT_EQ(unit, PNG_RESOLUTION_METER);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
}

TEST_F(Containers, JpegHasExifThenXmpThenTheProfile) {
    for (host::PixelKind kind : {host::PixelKind::Gray, host::PixelKind::Rgb}) {
        const std::string bytes = Write(host::OutputFormat::Jpeg, kind, "x.jpg");
        const size_t exif = bytes.find(std::string("\xFF\xE1\0\0", 2));
        const size_t exifBody = bytes.find(std::string("Exif\0\0II*\0", 10));
        const size_t xmp = bytes.find("http://ns.adobe.com/xap/1.0/");
        const size_t icc = bytes.find("ICC_PROFILE");
        ASSERT_NE(exif, std::string::npos);
        ASSERT_NE(exifBody, std::string::npos);
        ASSERT_NE(xmp, std::string::npos);
        ASSERT_NE(icc, std::string::npos);
        EXPECT_LT(exifBody, xmp);
        EXPECT_LT(xmp, icc);
        // The profile is the one of the kind, whole after its 14-byte head.
        const std::vector<uint8_t>& profile = host::ProfileFor(kind);
        EXPECT_EQ(
            bytes.compare(icc + 14, profile.size(), std::string(profile.begin(), profile.end())),
            0);
        // JFIF states the density: 25400 / 48 = 529 dots per inch.
        const size_t jfif = bytes.find(std::string("JFIF\0", 5));
        ASSERT_NE(jfif, std::string::npos);
        EXPECT_EQ(bytes[jfif + 7], 1) << "dots per inch";
        EXPECT_EQ(
            (static_cast<uint8_t>(bytes[jfif + 8]) << 8) | static_cast<uint8_t>(bytes[jfif + 9]),
            529);
    }
}

}  // namespace
