// End-to-end tests of qvhost's output formats: the colour profiles checked
// with Little CMS against qvhost's own L*a*b*, the disc's facts read back by
// exiftool from TIFF, PNG and JPEG, JPEG against the TIFF, the TIFF
// compressions, and qvhost info.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "e2e_support.h"
#include "pcdlib/pcd_writer.h"
#include "tests/pcdlib/fixtures.h"

namespace {

using e2e::Exiftool;
using e2e::HaveExiftool;
using e2e::Outcome;
using e2e::Picture;
using e2e::Qvhost;
using e2e::Scratch;

// ---- fixtures -----------------------------------------------------------------

// 768 x 512, stored layout: hue across, saturation in three bands, value
// down the picture, and a gray ramp in the top 64 rows.
std::vector<uint8_t> ColourfulPicture(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            const double v = 20 + 225.0 * y / h;
            if (y < 64) {
                p[0] = p[1] = p[2] = static_cast<uint8_t>(8 + 240.0 * x / w);
                continue;
            }
            const double s = y % 192 < 64 ? 0.2 : (y % 192 < 128 ? 0.4 : 0.6);
            const double hue = 6.0 * x / w;
            const double f = hue - std::floor(hue);
            const double lo = v * (1 - s), down = v * (1 - s * f), up = v * (1 - s * (1 - f));
            const double table[6][3] = {{v, up, lo},   {down, v, lo}, {lo, v, up},
                                        {lo, down, v}, {up, lo, v},   {v, lo, down}};
            const double* c = table[static_cast<int>(hue) % 6];
            for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::lround(c[k]));
        }
    return rgb;
}

// Every header field set; a quarter turn to upright (so the outputs are
// portrait).
pcdw::WriterOptions EveryField() {
    pcdw::WriterOptions o = pcdtest::EveryHeaderField();
    o.rotation = 1;
    return o;
}

// No facts: times unset, blank texts, no pixel size, copyright not
// specified.
pcdw::WriterOptions NoFacts() {
    pcdw::WriterOptions o;
    o.highestLevel = 3;
    o.productType = o.scannerVendor = o.scannerProduct = o.scannerFirmware = "";
    o.scannerFirmwareDate = o.scannerSerial = o.workstation = "";
    return o;
}

// The fixture `name` in the build's folder, made once per writer (the test
// program's build) and put in place by a rename, so that parallel tests
// never see half of it.
std::string Fixture(const std::string& name, const pcdw::WriterOptions& options) {
    const std::string dir = QVHOST_FORMATS_FIXTURE_DIR;
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + name;
    struct stat file {
    }, self{};
    if (stat(path.c_str(), &file) == 0 && stat("/proc/self/exe", &self) == 0 &&
        file.st_mtime >= self.st_mtime)
        return path;
    const std::vector<uint8_t> rgb = ColourfulPicture(768, 512);
    pcdw::Encoded enc;
    std::string error;
    const std::string part = path + "." + std::to_string(getpid());
    if (!pcdw::EncodeRgb(rgb.data(), 768, 512, 768 * 3, options, &enc, &error) ||
        !pcdw::WriteFile(part, enc.file, &error) || rename(part.c_str(), path.c_str()) != 0)
        ADD_FAILURE() << name << ": " << error;
    return path;
}

std::string FactsFile() {
    return Fixture("facts.pcd", EveryField());
}

std::string PlainFile() {
    return Fixture("plain.pcd", NoFacts());
}

Outcome Open(const Scratch& s, const std::string& file, const std::string& mode,
             const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"open",         file,   "--mode", mode,
                                     "--resolution", "base", "-o",     out};
    args.insert(args.end(), more.begin(), more.end());
    return Qvhost(s, args);
}

// ---- colour --------------------------------------------------------------------

struct DeltaE {
    double mean = 0, p99 = 0, max = 0;
    size_t pixels = 0;
};

// A CIE L*a*b* TIFF pixel as L*, a*, b*.
cmsCIELab LabOf(const uint8_t* p) {
    return {p[0] * 100.0 / 255.0, static_cast<double>(static_cast<int8_t>(p[1])),
            static_cast<double>(static_cast<int8_t>(p[2]))};
}

// The RGB pixels through `profile` to L*a*b* (relative colorimetric) against
// the Lab TIFF, over the pixels clipped in neither.
DeltaE Compare(const Picture& rgb, cmsHPROFILE profile, const Picture& lab) {
    cmsHPROFILE pcs = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t =
        cmsCreateTransform(profile, TYPE_RGB_8, pcs, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    std::vector<double> d;
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.columns; ++x) {
            const uint8_t* p = rgb.At(y, x);
            const uint8_t* q = lab.At(y, x);
            const auto clipped = [](uint8_t v) { return v == 0 || v == 255; };
            if (clipped(p[0]) || clipped(p[1]) || clipped(p[2]) || clipped(q[0]) || q[1] == 0x80 ||
                q[1] == 0x7F || q[2] == 0x80 || q[2] == 0x7F)
                continue;
            cmsCIELab got;
            cmsDoTransform(t, p, &got, 1);
            const cmsCIELab want = LabOf(q);
            d.push_back(cmsDeltaE(&got, &want));
        }
    cmsDeleteTransform(t);
    cmsCloseProfile(pcs);
    DeltaE e;
    e.pixels = d.size();
    if (d.empty())
        return e;
    std::sort(d.begin(), d.end());
    for (double v : d) e.mean += v / static_cast<double>(d.size());
    e.p99 = d[d.size() * 99 / 100];
    e.max = d.back();
    return e;
}

void Report(const char* what, const DeltaE& e) {
    std::cout << what << ": mean dE76 " << e.mean << ", 99th percentile " << e.p99 << ", largest "
              << e.max << " over " << e.pixels << " pixels\n";
    testing::Test::RecordProperty(std::string(what) + " mean", std::to_string(e.mean));
}

class Colour : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(Open(s, FactsFile(), "rgb", s.out("rgb.tif")).status, 0);
        ASSERT_EQ(Open(s, FactsFile(), "lab", s.out("lab.tif")).status, 0);
        rgb = e2e::ReadTiff(s.out("rgb.tif"));
        lab = e2e::ReadTiff(s.out("lab.tif"));
        ASSERT_EQ(rgb.rows, 768) << "upright";
        ASSERT_EQ(lab.rows, 768);
        ASSERT_EQ(lab.photometric, PHOTOMETRIC_CIELAB);
    }
    Scratch s;
    Picture rgb, lab;
};

TEST_F(Colour, TheRgbThroughItsProfileIsTheModulesLab) {
    ASSERT_FALSE(rgb.profile.empty()) << "no ICC profile in the RGB TIFF";
    cmsHPROFILE embedded =
        cmsOpenProfileFromMem(rgb.profile.data(), static_cast<cmsUInt32Number>(rgb.profile.size()));
    ASSERT_NE(embedded, nullptr);
    EXPECT_EQ(cmsGetColorSpace(embedded), cmsSigRgbData);
    const DeltaE e = Compare(rgb, embedded, lab);
    cmsCloseProfile(embedded);
    Report("embedded profile", e);
    EXPECT_GT(e.pixels, static_cast<size_t>(rgb.rows * rgb.columns / 2));
    EXPECT_LE(e.mean, 2.0);
    EXPECT_LE(e.p99, 6.0);
    // The same pixels taken as sRGB are far off: the measurement sees a
    // wrong encoding.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const DeltaE wrong = Compare(rgb, srgb, lab);
    cmsCloseProfile(srgb);
    Report("as sRGB", wrong);
    EXPECT_GT(wrong.mean, 2 * e.mean + 2);
}

TEST_F(Colour, TheGrayThroughItsProfileHasTheLightnessOfNeutralPixels) {
    ASSERT_EQ(Open(s, FactsFile(), "gray", s.out("gray.tif")).status, 0);
    const Picture gray = e2e::ReadTiff(s.out("gray.tif"));
    ASSERT_EQ(gray.planes, 1);
    ASSERT_FALSE(gray.profile.empty());
    cmsHPROFILE profile = cmsOpenProfileFromMem(gray.profile.data(),
                                                static_cast<cmsUInt32Number>(gray.profile.size()));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(cmsGetColorSpace(profile), cmsSigGrayData);
    cmsHPROFILE pcs = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM t = cmsCreateTransform(profile, TYPE_GRAY_8, pcs, TYPE_Lab_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    double sum = 0, worst = 0;
    int n = 0;
    for (int y = 0; y < gray.rows; ++y)
        for (int x = 0; x < gray.columns; ++x) {
            const uint8_t* q = lab.At(y, x);
            const uint8_t g = *gray.At(y, x);
            if (std::abs(static_cast<int8_t>(q[1])) > 1 ||
                std::abs(static_cast<int8_t>(q[2])) > 1 || g == 0 || g == 255 || q[0] == 255)
                continue;
            cmsCIELab got;
            cmsDoTransform(t, &g, &got, 1);
            const double d = std::abs(got.L - LabOf(q).L);
            sum += d;
            worst = std::max(worst, d);
            ++n;
        }
    cmsDeleteTransform(t);
    cmsCloseProfile(pcs);
    cmsCloseProfile(profile);
    ASSERT_GT(n, 10000) << "the gray ramp's pixels";
    std::cout << "gray: mean |dL*| " << sum / n << ", largest " << worst << " over " << n
              << " neutral pixels\n";
    EXPECT_LE(sum / n, 1.0);
    EXPECT_LE(worst, 3.0);
}

// The profile bytes as exiftool extracts them.
std::string ProfileOf(const Scratch& s, const std::string& file) {
    return e2e::Run(s, "exiftool", {"-b", "-ICC_Profile", file}).out;
}

TEST(ColourProfile, EveryFormatCarriesTheProfileOfItsMode) {
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    Scratch s;
    for (const char* mode : {"rgb", "gray"}) {
        std::string first;
        for (const char* ext : {".tif", ".png", ".jpg"}) {
            const std::string out = s.out(std::string(mode) + ext);
            ASSERT_EQ(Open(s, FactsFile(), mode, out).status, 0) << out;
            const std::string profile = ProfileOf(s, out);
            ASSERT_GT(profile.size(), 128u) << out;
            EXPECT_EQ(profile.substr(16, 4), std::string(mode) == "rgb" ? "RGB " : "GRAY") << out;
            // The description, in UTF-16 as ICC v4 keeps it.
            EXPECT_NE(profile.find(std::string("\0P\0h\0o\0t\0o\0 \0C\0D", 16)), std::string::npos)
                << "its description: " << out;
            if (first.empty())
                first = profile;
            EXPECT_EQ(profile, first) << "the same profile in " << out;
        }
    }
}

// ---- metadata ----------------------------------------------------------------

std::string Tag(const std::map<std::string, std::string>& tags, const std::string& key) {
    const auto it = tags.find(key);
    return it == tags.end() ? "(none)" : it->second;
}

TEST(Metadata, ExiftoolReadsEveryFactFromTiffPngAndJpeg) {
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    Scratch s;
    for (const char* ext : {".tif", ".png", ".jpg"}) {
        SCOPED_TRACE(ext);
        const std::string out = s.out(std::string("x") + ext);
        ASSERT_EQ(Open(s, FactsFile(), "rgb", out).status, 0);
        const auto tags = Exiftool(s, out);
        ASSERT_FALSE(tags.empty());
        EXPECT_EQ(Tag(tags, "ExifIFD:DateTimeOriginal"), "1996:05:04 12:00:00");
        EXPECT_EQ(Tag(tags, "ExifIFD:OffsetTimeOriginal"), "+00:00");
        EXPECT_EQ(Tag(tags, "IFD0:ModifyDate"), "1996:05:05 08:30:00");
        EXPECT_EQ(Tag(tags, "IFD0:Make"), "ACME SCAN");
        EXPECT_EQ(Tag(tags, "IFD0:Model"), "FS 2000");
        EXPECT_EQ(Tag(tags, "IFD0:Software").rfind("qvhost ", 0), 0u) << Tag(tags, "IFD0:Software");
        EXPECT_EQ(Tag(tags, "IFD0:Copyright"), "restrictions apply, see RIGHTS/RIGHTS01.TXT");
        EXPECT_EQ(Tag(tags, "IFD0:Orientation"), "1");
        EXPECT_EQ(Tag(tags, "ExifIFD:SerialNumber"), "SN-0042");
        const std::string description = Tag(tags, "IFD0:ImageDescription");
        for (const char* part :
             {"BASE (512 x 768)", "colour reversal film", "photofinisher ZUZ FOTO LAB",
              "workstation PIW 4200", "film term 321"})
            EXPECT_NE(description.find(part), std::string::npos) << part << " in " << description;
        // 11.75 micrometres at BASE*16 are 47 at BASE: 25400 / 47 per inch.
        EXPECT_NEAR(std::atof(Tag(tags, "IFD0:XResolution").c_str()), 25400 / 47.0, 0.01);
        EXPECT_NEAR(std::atof(Tag(tags, "IFD0:YResolution").c_str()), 25400 / 47.0, 0.01);
        EXPECT_EQ(Tag(tags, "IFD0:ResolutionUnit"), "2");
        const std::pair<const char*, const char*> xmp[] = {
            {"XMP-photocd:Level", "BASE"},
            {"XMP-photocd:Medium", "colour reversal film"},
            {"XMP-photocd:ProductType", "PHOTO CD MASTER"},
            {"XMP-photocd:ScannerFirmware", "2.1"},
            {"XMP-photocd:ScannerFirmwareDate", "19950815"},
            {"XMP-photocd:ScannerSerial", "SN-0042"},
            {"XMP-photocd:ScannerPixelSize", "11.75"},
            {"XMP-photocd:Workstation", "PIW 4200"},
            {"XMP-photocd:Photofinisher", "ZUZ FOTO LAB"},
            {"XMP-photocd:FilmTerm", "321"},
            {"XMP-photocd:SceneBalanceRevision", "258"},
            {"XMP-photocd:SceneBalanceCommand", "9"},
            {"XMP-photocd:CopyrightFile", "RIGHTS01.TXT"},
            {"XMP-photocd:ScanTime", "1996:05:04 12:00:00Z"},
            {"XMP-exif:DateTimeOriginal", "1996:05:04 12:00:00Z"},
            {"XMP-dc:Rights", "restrictions apply, see RIGHTS/RIGHTS01.TXT"},
        };
        for (const auto& [key, want] : xmp) EXPECT_EQ(Tag(tags, key), want) << key;
    }
}

TEST(Metadata, PngStatesThePixelSizeInItsOwnChunk) {
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    Scratch s;
    ASSERT_EQ(Open(s, FactsFile(), "gray", s.out("x.png")).status, 0);
    const auto tags = Exiftool(s, s.out("x.png"));
    // 47 micrometres: 21277 pixels per metre.
    EXPECT_EQ(Tag(tags, "PNG-pHYs:PixelsPerUnitX"), "21277");
    EXPECT_EQ(Tag(tags, "PNG-pHYs:PixelUnits"), "1");
}

TEST(Metadata, FactsTheHeaderLeavesUnsetAreLeftOut) {
    if (!HaveExiftool())
        GTEST_SKIP() << "exiftool is not installed";
    Scratch s;
    for (const char* ext : {".tif", ".png", ".jpg"}) {
        SCOPED_TRACE(ext);
        const std::string out = s.out(std::string("plain") + ext);
        ASSERT_EQ(Open(s, PlainFile(), "rgb", out).status, 0);
        const auto tags = Exiftool(s, out);
        ASSERT_FALSE(tags.empty());
        for (const char* absent :
             {"ExifIFD:DateTimeOriginal", "IFD0:ModifyDate", "IFD0:Make", "IFD0:Model",
              "IFD0:Copyright", "ExifIFD:SerialNumber", "IFD0:XResolution", "XMP-dc:Rights",
              "XMP-photocd:ScannerVendor", "XMP-photocd:ScanTime", "XMP-photocd:FilmTerm",
              "XMP-photocd:SceneBalanceRevision", "XMP-photocd:ScannerPixelSize",
              "PNG-pHYs:PixelsPerUnitX"})
            EXPECT_EQ(tags.count(absent), 0u) << absent << " = " << Tag(tags, absent);
        EXPECT_EQ(Tag(tags, "IFD0:Orientation"), "1");
        EXPECT_EQ(Tag(tags, "XMP-photocd:Medium"), "synthetic image");
        EXPECT_EQ(Tag(tags, "XMP-photocd:CopyrightStatus"), "not specified");
    }
}

// ---- JPEG and TIFF -------------------------------------------------------------

TEST(Jpeg, DecodesWithinFortyDecibelsOfTheTiffAtTheDefaultQuality) {
    Scratch s;
    for (const char* mode : {"rgb", "gray"}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(Open(s, FactsFile(), mode, s.out("x.tif")).status, 0);
        ASSERT_EQ(Open(s, FactsFile(), mode, s.out("x.jpg")).status, 0);
        const Picture tiff = e2e::ReadTiff(s.out("x.tif"));
        const Picture jpeg = e2e::ReadJpeg(s.out("x.jpg"));
        ASSERT_EQ(jpeg.rows, tiff.rows);
        ASSERT_EQ(jpeg.columns, tiff.columns);
        ASSERT_EQ(jpeg.planes, tiff.planes);
        const double psnr = e2e::Psnr(tiff, jpeg);
        std::cout << mode << " JPEG at quality 92: PSNR " << psnr << " dB\n";
        EXPECT_GE(psnr, 40.0);
        EXPECT_LT(psnr, 99.0) << "a JPEG is not lossless";
    }
}

// The sampling factors of the first component, from the frame header.
std::pair<int, int> LumaSampling(const std::string& jpeg) {
    for (size_t i = 2; i + 12 < jpeg.size(); ++i)
        if (static_cast<uint8_t>(jpeg[i]) == 0xFF && static_cast<uint8_t>(jpeg[i + 1]) == 0xC0) {
            const auto factors = static_cast<uint8_t>(jpeg[i + 11]);
            return {factors >> 4, factors & 15};
        }
    return {0, 0};
}

TEST(Jpeg, QualityAndSubsamplingAreTheOnesAskedFor) {
    Scratch s;
    ASSERT_EQ(Open(s, FactsFile(), "rgb", s.out("default.jpg")).status, 0);
    ASSERT_EQ(
        Open(s, FactsFile(), "rgb", s.out("low.jpg"), {"--quality", "50", "--subsampling", "420"})
            .status,
        0);
    const std::string fine = e2e::ReadAll(s.out("default.jpg"));
    const std::string low = e2e::ReadAll(s.out("low.jpg"));
    EXPECT_EQ(LumaSampling(fine), std::make_pair(1, 1)) << "4:4:4 by default";
    EXPECT_EQ(LumaSampling(low), std::make_pair(2, 2)) << "4:2:0";
    EXPECT_LT(low.size() * 2, fine.size());
    const Picture a = e2e::ReadJpeg(s.out("default.jpg"));
    const Picture b = e2e::ReadJpeg(s.out("low.jpg"));
    EXPECT_LT(e2e::Psnr(a, b), 45.0) << "quality 50 loses more";
}

TEST(Tiff, EveryCompressionKeepsThePixels) {
    Scratch s;
    ASSERT_EQ(Open(s, FactsFile(), "rgb", s.out("default.tif")).status, 0);
    const Picture reference = e2e::ReadTiff(s.out("default.tif"));
    EXPECT_EQ(reference.compression, COMPRESSION_ADOBE_DEFLATE) << "deflate by default";
    const std::pair<const char*, uint16_t> table[] = {{"none", COMPRESSION_NONE},
                                                      {"deflate", COMPRESSION_ADOBE_DEFLATE},
                                                      {"lzw", COMPRESSION_LZW}};
    size_t uncompressed = 0;
    for (const auto& [word, tag] : table) {
        const std::string out = s.out(std::string(word) + ".tif");
        ASSERT_EQ(Open(s, FactsFile(), "rgb", out, {"--compress", word}).status, 0) << word;
        const Picture p = e2e::ReadTiff(out);
        EXPECT_EQ(p.compression, tag) << word;
        EXPECT_EQ(p.pixels, reference.pixels) << word;
        EXPECT_EQ(p.profile, reference.profile) << word;
        struct stat st {};
        stat(out.c_str(), &st);
        if (tag == COMPRESSION_NONE)
            uncompressed = static_cast<size_t>(st.st_size);
        else
            EXPECT_LT(static_cast<size_t>(st.st_size), uncompressed * 3 / 4) << word;
    }
}

TEST(Outputs, TheSameReadGivesTheSameBytes) {
    Scratch s;
    for (const char* ext : {".tif", ".png", ".jpg"}) {
        const std::string a = s.out(std::string("a") + ext), b = s.out(std::string("b") + ext);
        ASSERT_EQ(Open(s, FactsFile(), "rgb", a).status, 0);
        sleep(1);  // a time stamp would differ now
        ASSERT_EQ(Open(s, FactsFile(), "rgb", b).status, 0);
        EXPECT_EQ(e2e::ReadAll(a), e2e::ReadAll(b)) << ext;
    }
}

// ---- qvhost info ---------------------------------------------------------------

TEST(Info, ShowsEveryFactOfTheHeader) {
    Scratch s;
    const Outcome r = Qvhost(s, {"info", FactsFile()});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* part :
         {"BASE/16 128 x 192", "BASE*16 2048 x 3072",
          "turned a quarter turn counter-clockwise to be upright (stored 3072 x 2048)",
          "1996-05-04 12:00:00 UTC", "1996-05-05 08:30:00 UTC", "colour reversal film",
          "PHOTO CD MASTER", "ACME SCAN FS 2000", "2.1 (19950815)", "SN-0042",
          "11.75 µm at BASE*16", "PIW 4200", "ZUZ FOTO LAB", "321", "revision 258, command 9",
          "restrictions apply, see RIGHTS/RIGHTS01.TXT"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << "\n" << r.out;
    EXPECT_EQ(r.err, "");
}

// Perl's core JSON module reads the output and prints `expression`.
std::string ThroughPerlJson(const Scratch& s, const std::string& json,
                            const std::string& expression) {
    const std::string file = s.dir() + "/info.json";
    FILE* f = std::fopen(file.c_str(), "w");
    std::fputs(json.c_str(), f);
    std::fclose(f);
    return e2e::Run(s, "perl",
                    {"-MJSON::PP", "-e",
                     "local $/; open my $f, '<', $ARGV[0] or die; my $j = decode_json(<$f>); "
                     "print " +
                         expression,
                     file})
        .out;
}

TEST(Info, JsonForScriptsWithAnEntryForAFailedFile) {
    Scratch s;
    const std::string missing = s.dir() + "/missing.pcd";
    const Outcome r = Qvhost(s, {"info", "--json", FactsFile(), PlainFile(), missing});
    EXPECT_EQ(r.status, 1) << "a file could not be read";
    EXPECT_NE(r.err.find("missing.pcd: no such file"), std::string::npos) << r.err;
    const std::pair<const char*, const char*> table[] = {
        {"scalar(@$j)", "3"},
        {"$j->[0]{scan_time}", "1996-05-04T12:00:00Z"},
        {"$j->[0]{levels}[4]{width}", "2048"},
        {"$j->[0]{rotation}", "1"},
        {"$j->[0]{medium}", "1"},
        {"$j->[0]{scanner}{vendor}", "ACME SCAN"},
        {"$j->[0]{scanner}{pixel_size_um}", "11.75"},
        {"$j->[0]{scene_balance}{revision}", "258"},
        {"$j->[0]{copyright}{file}", "RIGHTS01.TXT"},
        {"$j->[0]{copyright}{restricted} ? 'yes' : 'no'", "yes"},
        {"defined $j->[1]{scan_time} ? 'set' : 'null'", "null"},
        {"defined $j->[1]{scanner}{vendor} ? 'set' : 'null'", "null"},
        {"$j->[1]{highest_level}", "BASE"},
        {"$j->[2]{error}", "no such file"},
    };
    for (const auto& [expression, want] : table)
        EXPECT_EQ(ThroughPerlJson(s, r.out, expression), want) << expression << "\n" << r.out;
}

TEST(Info, ShowsTheFieldsPcdtoolWrote) {
    Scratch s;
    ASSERT_EQ(Open(s, PlainFile(), "rgb", s.out("in.png")).status, 0);
    const std::string pcd = s.out("written.pcd");
    const Outcome w =
        e2e::Run(s, PCDTOOL_PATH,
                 {"write", s.out("in.png"), pcd, "--levels", "3", "--scan-time",
                  "1996-05-04T12:00:00", "--scanner-vendor", "ACME SCAN", "--pixel-size", "11.75",
                  "--sba-command", "7", "--photofinisher", "ZUZ FOTO LAB", "--film-term", "321"});
    ASSERT_EQ(w.status, 0) << w.err;
    const Outcome r = Qvhost(s, {"info", "--json", pcd});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::pair<const char*, const char*> table[] = {
        {"$j->[0]{scan_time}", "1996-05-04T12:00:00Z"},
        {"$j->[0]{scanner}{vendor}", "ACME SCAN"},
        {"$j->[0]{scanner}{pixel_size_um}", "11.75"},
        {"$j->[0]{scene_balance}{command}", "7"},
        {"$j->[0]{photofinisher}", "ZUZ FOTO LAB"},
        {"$j->[0]{film_term}", "321"},
        {"$j->[0]{highest_level}", "BASE"},
    };
    for (const auto& [expression, want] : table)
        EXPECT_EQ(ThroughPerlJson(s, r.out, expression), want) << expression << "\n" << r.out;
    const Outcome bad =
        e2e::Run(s, PCDTOOL_PATH, {"write", s.out("in.png"), pcd, "--medium", "300"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--medium takes a number from 0 to 255, not '300'"), std::string::npos)
        << bad.err;
}

TEST(Info, AFifoOrAFolderIsRefusedWithoutBeingOpened) {
    Scratch s;
    const std::string fifo = s.dir() + "/pipe.pcd";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const Outcome r = Qvhost(s, {"info", fifo, s.dir()}, 10);
    EXPECT_EQ(r.status, 1) << "not blocked on the FIFO";
    EXPECT_NE(r.err.find("pipe.pcd: not a regular file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("a folder"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
