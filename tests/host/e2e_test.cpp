// End-to-end tests of qvhost: the real program, the real module and access
// library, on Photo CD files made by the IMAGE PAC writer (and by
// ImageMagick). Outputs are compared with the writer's model of the image,
// read back with libtiff and ImageMagick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "e2e_support.h"
#include "pcdlib/pcd_writer.h"

namespace {

using e2e::Exists;
using e2e::Outcome;
using e2e::Picture;
using e2e::Qvhost;
using e2e::ReadAll;
using e2e::ReadPnm;
using e2e::ReadTiff;
using e2e::Scratch;

// ImageMagick's reading of a file, as 8-bit sRGB (PPM).
Picture ThroughImageMagick(const Scratch& s, const std::string& input,
                           const std::string& extra = "") {
    const std::string out = s.dir() + "/im.ppm";
    const std::string cmd = "/usr/bin/convert '" + input + "' " + extra +
                            " -colorspace sRGB -depth 8 '" + out + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0)
        return Picture{};
    return ReadPnm(out);
}

// ---- the fixtures --------------------------------------------------------------

// A picture of 768 x 512 in the stored (landscape) layout with no symmetry:
// colour ramps, a white block near the top left and a dark disc.
std::vector<uint8_t> SourcePicture(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
            p[0] = static_cast<uint8_t>(40 + 180 * x / w);
            p[1] = static_cast<uint8_t>(30 + 190 * y / h);
            p[2] = static_cast<uint8_t>(200 - 150 * (x + y) / (w + h));
            if (x > 40 && x < 200 && y > 40 && y < 120)
                p[0] = p[1] = p[2] = 235;
            const int dx = x - 520, dy = y - 300;
            if (dx * dx + dy * dy < 70 * 70)
                p[0] = 30, p[1] = 60, p[2] = 90;
        }
    return rgb;
}

// Files shared by all tests of a build, made once (under a lock, since
// ctest runs the tests in parallel): rot0..rot3.pcd (the same picture with
// the four rotations), copyright.pcd, base-only.pcd, and the writer's model
// ycc1..ycc5.raw (Y, C1, C2 per pixel of the stored layout). The list file
// names every file with its size; the set is made again when a file does
// not match it or the test program is newer than the list (a new writer).
bool FixturesValid(const std::string& dir) {
    struct stat list {
    }, self{};
    if (stat((dir + "/complete").c_str(), &list) != 0 || stat("/proc/self/exe", &self) != 0)
        return false;
    if (self.st_mtime > list.st_mtime)
        return false;
    std::ifstream in(dir + "/complete");
    std::string name;
    long long size = 0;
    int files = 0;
    while (in >> name >> size) {
        struct stat st {};
        if (stat((dir + "/" + name).c_str(), &st) != 0 || st.st_size != size)
            return false;
        ++files;
    }
    return files == 11;
}

void MakeFixtures(const std::string& dir) {
    unlink((dir + "/complete").c_str());
    const std::vector<uint8_t> rgb = SourcePicture(768, 512);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::string error;
    auto encode = [&](const std::string& name, const pcdw::WriterOptions& o, pcdw::Encoded* enc) {
        if (!pcdw::EncodeRgb(rgb.data(), 768, 512, 768 * 3, o, enc, &error)) {
            ADD_FAILURE() << name << ": " << error;
            return false;
        }
        files.emplace_back(name, enc->file);
        return true;
    };
    for (int rotation = 0; rotation < 4; ++rotation) {
        pcdw::WriterOptions o;
        o.rotation = rotation;
        pcdw::Encoded enc;
        if (!encode("rot" + std::to_string(rotation) + ".pcd", o, &enc))
            return;
        if (rotation == 0)
            for (int level = 1; level <= 5; ++level)
                files.emplace_back("ycc" + std::to_string(level) + ".raw",
                                   pcdw::ExpectedYcc(enc, level));
    }
    pcdw::WriterOptions o;
    o.copyright = "RIGHTS01.TXT";
    pcdw::Encoded enc;
    if (!encode("copyright.pcd", o, &enc))
        return;
    o = pcdw::WriterOptions{};
    o.highestLevel = 3;
    if (!encode("base-only.pcd", o, &enc))
        return;
    std::ostringstream list;
    for (const auto& [name, bytes] : files) {
        if (!pcdw::WriteFile(dir + "/" + name, bytes, &error)) {
            ADD_FAILURE() << name << ": " << error;
            return;
        }
        list << name << " " << bytes.size() << "\n";
    }
    std::ofstream out(dir + "/complete");
    out << list.str();
    out.close();
    if (!out)
        ADD_FAILURE() << "cannot write the fixture list in " << dir;
}

std::string Fixtures() {
    static std::string dir;
    if (!dir.empty())
        return dir;
    dir = QVHOST_FIXTURE_DIR;
    mkdir(dir.c_str(), 0755);
    const int lock = open((dir + "/.lock").c_str(), O_CREAT | O_RDWR, 0644);
    flock(lock, LOCK_EX);
    if (!FixturesValid(dir))
        MakeFixtures(dir);
    flock(lock, LOCK_UN);
    close(lock);
    return dir;
}

std::string Fixture(const std::string& name) {
    return Fixtures() + "/" + name;
}

int Width(int level) {
    return pcdw::kWidth[level];
}
int Height(int level) {
    return pcdw::kHeight[level];
}

// The writer's model at `level`: Y, C1, C2 of stored row r, column c.
struct Model {
    int level = 0;
    std::vector<uint8_t> ycc;
    const uint8_t* At(int r, int c) const {
        return ycc.data() + (static_cast<size_t>(r) * Width(level) + c) * 3;
    }
};

Model LoadModel(int level) {
    Model m;
    m.level = level;
    const std::string data = ReadAll(Fixture("ycc" + std::to_string(level) + ".raw"));
    m.ycc.assign(data.begin(), data.end());
    if (m.ycc.size() != static_cast<size_t>(Width(level)) * Height(level) * 3) {
        ADD_FAILURE() << "the model of level " << level << " has " << m.ycc.size() << " bytes";
        m.ycc.assign(static_cast<size_t>(Width(level)) * Height(level) * 3, 0);
    }
    return m;
}

uint8_t Clip(double v) {
    return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : std::lround(v));
}

// The access library's 8-bit decoding of Photo YCC to RGB and gray.
void YccToRgb(const uint8_t* ycc, uint8_t rgb[3]) {
    const double y = 1.3584 * ycc[0], c1 = ycc[1] - 156.0, c2 = ycc[2] - 137.0;
    rgb[0] = Clip(y + 1.8215 * c2);
    rgb[1] = Clip(y - 0.4302726 * c1 - 0.9271435 * c2);
    rgb[2] = Clip(y + 2.2179 * c1);
}
uint8_t YccToGray(const uint8_t* ycc) {
    return Clip(1.3584 * ycc[0]);
}

// Stored row and column of host pixel (y, x) for the writer's rotation
// bits: 1 needs a quarter turn counter-clockwise to be upright, 2 half a
// turn, 3 a quarter turn clockwise. H and W are the stored size.
void StoredOf(int rotation, int H, int W, int y, int x, int* r, int* c) {
    switch (rotation) {
        case 0:
            *r = y, *c = x;
            break;
        case 1:
            *r = x, *c = W - 1 - y;
            break;
        case 2:
            *r = H - 1 - y, *c = W - 1 - x;
            break;
        default:
            *r = H - 1 - x, *c = y;
            break;
    }
}

// Largest difference of a host image from the model's pixels (through
// `convert`, which gives the expected planes of a model pixel).
template <typename Convert>
int MaxDifference(const Picture& p, const Model& m, int rotation, Convert convert) {
    const int H = Height(m.level), W = Width(m.level);
    int worst = 0;
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.columns; ++x) {
            int r = 0, c = 0;
            StoredOf(rotation, H, W, y, x, &r, &c);
            uint8_t want[3];
            convert(m.At(r, c), want);
            for (int k = 0; k < p.planes; ++k)
                worst = std::max(worst, std::abs(int(p.At(y, x)[k]) - int(want[k])));
        }
    return worst;
}

// ---- colour science of the comparison --------------------------------------

// An RGB output pixel as CIE L*a*b* (D65): the access library's RGB is the
// 8-bit decoding 255 = 1.3584 x Y8 of Photo YCC, whose luma is 1.402 x Y8 /
// 255 in the module's model, so R' = v / 255 x 1.402 / 1.3584; then the
// transfer function of the BT.709 form (constants 1.0993, 0.0993, 4.5,
// 0.081), the BT.709 primaries with the D65 white, and the CIE function.
void RgbToLab(const uint8_t rgb[3], double lab[3]) {
    double lin[3];
    for (int k = 0; k < 3; ++k) {
        const double v = rgb[k] / 255.0 * 1.402 / 1.3584;
        lin[k] = v > 0.081 ? std::pow((v + 0.0993) / 1.0993, 1 / 0.45) : v / 4.5;
    }
    const double X = (0.4124 * lin[0] + 0.3576 * lin[1] + 0.1805 * lin[2]) / 0.95046;
    const double Y = 0.2126 * lin[0] + 0.7152 * lin[1] + 0.0722 * lin[2];
    const double Z = (0.0193 * lin[0] + 0.1192 * lin[1] + 0.9505 * lin[2]) / 1.08906;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : t * 841 / 108 + 4.0 / 29; };
    lab[0] = 116 * f(Y) - 16;
    lab[1] = 500 * (f(X) - f(Y));
    lab[2] = 200 * (f(Y) - f(Z));
}

// A CIE L*a*b* TIFF pixel (L 0..255, a* and b* signed) as L*, a*, b*.
void CieLabBytes(const uint8_t* p, double lab[3]) {
    lab[0] = p[0] * 100.0 / 255.0;
    lab[1] = static_cast<int8_t>(p[1]);
    lab[2] = static_cast<int8_t>(p[2]);
}

// ---- tests -------------------------------------------------------------------

const char* kModes[] = {"gray", "rgb", "lab"};

struct ModeCase {
    int mode;  // index into kModes
    int resolution;
};

class EveryModeAndResolution : public ::testing::TestWithParam<ModeCase> {};

TEST_P(EveryModeAndResolution, MatchesTheWritersImage) {
    const ModeCase& c = GetParam();
    Scratch s;
    const Model model = LoadModel(c.resolution);
    const std::string res = std::to_string(c.resolution);
    if (c.mode == 0 || c.mode == 1) {
        const std::string out = s.out(c.mode == 0 ? "x.pgm" : "x.ppm");
        const Outcome r = Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", kModes[c.mode],
                                     "--resolution", res, "-o", out});
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture p = ReadPnm(out);
        ASSERT_EQ(p.columns, Width(c.resolution));
        ASSERT_EQ(p.rows, Height(c.resolution));
        // The library's fixed-point decoding rounds within one unit of the
        // exact formula.
        if (c.mode == 0)
            EXPECT_LE(MaxDifference(p, model, 0,
                                    [](const uint8_t* ycc, uint8_t* g) { g[0] = YccToGray(ycc); }),
                      1);
        else
            EXPECT_LE(MaxDifference(p, model, 0, YccToRgb), 1);
        EXPECT_NE(r.err.find("x.p"), std::string::npos) << "the file is reported: " << r.err;
        return;
    }
    // Lab: the TIFF read back by libtiff against the RGB output of the same
    // file converted to L*a*b*.
    const Outcome lab = Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", "lab", "--resolution",
                                   res, "-o", s.out("lab.tif")});
    ASSERT_EQ(lab.status, 0) << lab.err;
    const Outcome rgb = Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", "rgb", "--resolution",
                                   res, "-o", s.out("rgb.ppm")});
    ASSERT_EQ(rgb.status, 0) << rgb.err;
    const Picture l = ReadTiff(s.out("lab.tif"));
    const Picture p = ReadPnm(s.out("rgb.ppm"));
    ASSERT_EQ(l.photometric, PHOTOMETRIC_CIELAB);
    ASSERT_EQ(l.planes, 3);
    ASSERT_EQ(l.rows, p.rows);
    ASSERT_EQ(l.columns, p.columns);
    double sum = 0, worst = 0;
    int counted = 0;
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.columns; ++x) {
            const uint8_t* q = p.At(y, x);
            // Pixels that the 8-bit RGB decoding clipped carry no colour to
            // compare.
            if (*std::max_element(q, q + 3) >= 250 || *std::min_element(q, q + 3) <= 3)
                continue;
            double want[3], got[3];
            RgbToLab(q, want);
            CieLabBytes(l.At(y, x), got);
            const double dE = std::sqrt((want[0] - got[0]) * (want[0] - got[0]) +
                                        (want[1] - got[1]) * (want[1] - got[1]) +
                                        (want[2] - got[2]) * (want[2] - got[2]));
            sum += dE;
            worst = std::max(worst, dE);
            ++counted;
        }
    ASSERT_GT(counted, p.rows * p.columns / 2);
    // Tolerance: mean colour difference (CIE 1976) at most 1.0 and no pixel
    // beyond 3.0: the RGB side is quantised to 8 bits before the
    // conversion and the module's Lab to whole units of a* and b*.
    EXPECT_LE(sum / counted, 1.0);
    EXPECT_LE(worst, 3.0);
    std::printf("colour difference to the converted RGB: mean %.3f, largest %.3f (%d pixels)\n",
                sum / counted, worst, counted);
}

INSTANTIATE_TEST_SUITE_P(All, EveryModeAndResolution, ::testing::ValuesIn([] {
                             std::vector<ModeCase> v;
                             for (int m = 0; m < 3; ++m)
                                 for (int r = 1; r <= 5; ++r) v.push_back({m, r});
                             return v;
                         }()),
                         [](const auto& info) {
                             return std::string(kModes[info.param.mode]) + "_res" +
                                    std::to_string(info.param.resolution);
                         });

class EveryRotation : public ::testing::TestWithParam<int> {};

TEST_P(EveryRotation, ArrivesUprightInEveryMode) {
    const int rotation = GetParam();
    Scratch s;
    const std::string file = Fixture("rot" + std::to_string(rotation) + ".pcd");
    const bool turned = rotation == 1 || rotation == 3;
    // RGB at BASE and gray at BASE*4 against the model; Lab (ICC
    // encoding) at BASE/4 against the same file's RGB at BASE/4.
    const Model base = LoadModel(3), big = LoadModel(4);
    Outcome r =
        Qvhost(s, {"open", file, "--mode", "rgb", "--resolution", "base", "-o", s.out("a.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    Picture p = ReadPnm(s.out("a.ppm"));
    ASSERT_EQ(p.rows, turned ? 768 : 512);
    ASSERT_EQ(p.columns, turned ? 512 : 768);
    EXPECT_LE(MaxDifference(p, base, rotation, YccToRgb), 1);

    r = Qvhost(s, {"open", file, "--mode", "gray", "--resolution", "base*4", "-o", s.out("g.pgm")});
    ASSERT_EQ(r.status, 0) << r.err;
    p = ReadPnm(s.out("g.pgm"));
    ASSERT_EQ(p.rows, turned ? 1536 : 1024);
    EXPECT_LE(MaxDifference(p, big, rotation,
                            [](const uint8_t* ycc, uint8_t* g) { g[0] = YccToGray(ycc); }),
              1);

    r = Qvhost(s, {"open", file, "--mode", "lab", "--resolution", "2", "--lab", "tiff-icclab", "-o",
                   s.out("l.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture l = ReadTiff(s.out("l.tif"));
    r = Qvhost(s, {"open", file, "--mode", "rgb", "--resolution", "2", "-o", s.out("c.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    p = ReadPnm(s.out("c.ppm"));
    ASSERT_EQ(l.photometric, PHOTOMETRIC_ICCLAB);
    ASSERT_EQ(l.rows, p.rows);
    ASSERT_EQ(l.columns, p.columns);
    double worst = 0;
    for (int y = 0; y < p.rows; ++y)
        for (int x = 0; x < p.columns; ++x) {
            const uint8_t* q = p.At(y, x);
            if (*std::max_element(q, q + 3) >= 250 || *std::min_element(q, q + 3) <= 3)
                continue;
            double want[3];
            RgbToLab(q, want);
            const uint8_t* g = l.At(y, x);  // ICC L*a*b*: a* and b* + 128
            const double got[3] = {g[0] * 100.0 / 255, g[1] - 128.0, g[2] - 128.0};
            worst = std::max(worst, std::fabs(want[0] - got[0]) + std::fabs(want[1] - got[1]) +
                                        std::fabs(want[2] - got[2]));
        }
    EXPECT_LE(worst, 5.0) << "sum of the three differences";
}

INSTANTIATE_TEST_SUITE_P(Rotations, EveryRotation, ::testing::Values(0, 1, 2, 3));

TEST(LabTiff, ImageMagickReadsTheLabValuesThatLibtiffReads) {
    Scratch s;
    const Outcome r = Qvhost(s, {"open", Fixture("rot1.pcd"), "--mode", "lab", "--resolution",
                                 "base/4", "-o", s.out("lab.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture l = ReadTiff(s.out("lab.tif"));
    ASSERT_EQ(l.photometric, PHOTOMETRIC_CIELAB);
    // ImageMagick's text listing: "x,y: (...)  #...  cielab(L,a,b)" per
    // pixel, L* in 0..100 and a*, b* signed.
    const std::string listing = s.dir() + "/lab.txt";
    ASSERT_EQ(
        std::system(("/usr/bin/convert '" + s.out("lab.tif") + "' '" + listing + "'").c_str()), 0);
    std::ifstream in(listing);
    std::string line;
    int seen = 0;
    double worst = 0;
    std::string where;
    while (std::getline(in, line)) {
        int x = 0, y = 0;
        const size_t at = line.find("cielab(");
        if (line[0] == '#' || at == std::string::npos)
            continue;
        double im[3];
        if (std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2 ||
            std::sscanf(line.c_str() + at, "cielab(%lf,%lf,%lf)", &im[0], &im[1], &im[2]) != 3)
            continue;
        double lab[3];
        CieLabBytes(l.At(y, x), lab);
        for (int k = 0; k < 3; ++k) {
            const double d = std::fabs(im[k] - lab[k]);
            if (d > worst)
                worst = d, where = line;
        }
        ++seen;
    }
    EXPECT_EQ(seen, l.rows * l.columns);
    // ImageMagick moves a* and b* by up to one unit on import (its signed
    // bytes pass through its quanta with a half-unit offset); a wrong sign
    // or offset would be off by 128.
    EXPECT_LE(worst, 1.0) << where;
}

TEST(ImageMagickFiles, OpenAndAgreeWithImageMagicksOwnDecoding) {
    Scratch s;
    // ImageMagick writes Photo CD files up to BASE.
    const std::string picture = s.dir() + "/picture.ppm";
    {
        const std::vector<uint8_t> rgb = SourcePicture(768, 512);
        std::ofstream f(picture, std::ios::binary);
        f << "P6\n768 512\n255\n";
        f.write(reinterpret_cast<const char*>(rgb.data()),
                static_cast<std::streamsize>(rgb.size()));
    }
    const std::string pcd = s.dir() + "/im.pcd";
    ASSERT_EQ(std::system(("/usr/bin/convert '" + picture + "' '" + pcd + "' 2>/dev/null").c_str()),
              0);
    for (const char* res : {"1", "2", "3"}) {
        const Outcome r = Qvhost(s, {"open", pcd, "--mode", "rgb", "--resolution", res, "-o",
                                     s.out(std::string("im") + res + ".ppm")});
        ASSERT_EQ(r.status, 0) << r.err;
        const Picture p = ReadPnm(s.out(std::string("im") + res + ".ppm"));
        EXPECT_EQ(p.columns, 768 >> (3 - (res[0] - '0')));
        EXPECT_EQ(p.rows, 512 >> (3 - (res[0] - '0')));
    }
    // ImageMagick's writer and reader use their own Photo YCC scaling, so
    // its decoding is darker than the access library's: compare the gray
    // image with ImageMagick's luma by correlation, and the picture's
    // landmarks by place.
    const Outcome g =
        Qvhost(s, {"open", pcd, "--mode", "gray", "--resolution", "3", "-o", s.out("gray.pgm")});
    ASSERT_EQ(g.status, 0) << g.err;
    const Picture ours = ReadPnm(s.out("gray.pgm"));
    const Picture theirs = ThroughImageMagick(s, pcd + "[3]");
    ASSERT_EQ(theirs.rows, ours.rows);
    ASSERT_EQ(theirs.columns, ours.columns);
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    const double n = static_cast<double>(ours.rows) * ours.columns;
    for (int y = 0; y < ours.rows; ++y)
        for (int x = 0; x < ours.columns; ++x) {
            const uint8_t* t = theirs.At(y, x);
            const double a = ours.At(y, x)[0], b = 0.299 * t[0] + 0.587 * t[1] + 0.114 * t[2];
            sa += a, sb += b, saa += a * a, sbb += b * b, sab += a * b;
        }
    const double correlation =
        (sab - sa * sb / n) / std::sqrt((saa - sa * sa / n) * (sbb - sb * sb / n));
    EXPECT_GE(correlation, 0.95);
    EXPECT_GE(ours.At(80, 120)[0], 200) << "the white block";
    EXPECT_LE(ours.At(300, 520)[0], 90) << "the dark disc";
}

TEST(Failures, ABadFileGivesItsMessageNoOutputAndStatus1) {
    Scratch s;
    const std::string bad = s.dir() + "/bad.pcd";
    {
        std::ofstream f(bad, std::ios::binary);
        for (uint32_t i = 0; i < 300000; ++i) f.put(static_cast<char>((i * 7919u) >> 3));
    }
    const Outcome r =
        Qvhost(s, {"open", bad, "--mode", "rgb", "--resolution", "3", "-o", s.out("bad.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot read: not a Photo CD image (no IMAGE PAC signature)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(s.OutputEntries().empty());
}

TEST(Failures, ATruncatedFileGivesItsMessageNoOutputAndStatus1) {
    Scratch s;
    const std::string whole = ReadAll(Fixture("rot0.pcd"));
    // Cut inside the BASE*16 data (which the file still names, so the read
    // fails where it ends), and inside the BASE image (which leaves BASE/4
    // as the largest level).
    const std::pair<size_t, const char*> cuts[] = {
        {whole.size() - 100000,
         "cannot read: the file is truncated in BASE*16; BASE/16, BASE/4, BASE, BASE*4 are "
         "intact (--resolution base4 reads the largest)"},
        {400000, "the file has no BASE*16 image; it holds BASE/16, BASE/4"}};
    for (const auto& [keep, message] : cuts) {
        const std::string cut = s.dir() + "/cut.pcd";
        std::ofstream(cut, std::ios::binary)
            .write(whole.data(), static_cast<std::streamsize>(keep));
        const Outcome r =
            Qvhost(s, {"open", cut, "--mode", "rgb", "--resolution", "5", "-o", s.out("cut.tif")});
        EXPECT_EQ(r.status, 1) << keep;
        EXPECT_NE(r.err.find(message), std::string::npos) << r.err;
        EXPECT_TRUE(s.OutputEntries().empty());
    }
}

TEST(Failures, AMissingFileGivesItsMessage) {
    Scratch s;
    const Outcome r = Qvhost(s, {"open", s.dir() + "/none.pcd", "--mode", "rgb", "--resolution",
                                 "3", "-d", s.dir() + "/out"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("none.pcd: cannot read"), std::string::npos) << r.err;
}

TEST(Failures, AnUnwritableDestinationIsReportedBeforeTheRead) {
    Scratch s;
    // The input does not exist either: the message must be about the
    // destination, which is checked first.
    const Outcome r = Qvhost(s, {"open", s.dir() + "/none.pcd", "--mode", "rgb", "--resolution",
                                 "3", "-o", s.dir() + "/missing/x.tif"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write to " + s.dir() + "/missing"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot read"), std::string::npos) << r.err;
    const Outcome d = Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", "rgb", "--resolution", "3",
                                 "-d", "/proc/version"});
    EXPECT_EQ(d.status, 1);
    EXPECT_NE(d.err.find("not a folder"), std::string::npos) << d.err;
    // A folder that exists but takes no files (not even from root).
    const Outcome p = Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", "rgb", "--resolution", "5",
                                 "-o", "/proc/x.tif"});
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("cannot write to /proc"), std::string::npos) << p.err;
}

TEST(Failures, LabAsPngOrPnmIsRefusedBeforeAnyWork) {
    Scratch s;
    for (const char* out : {"x.png", "x.ppm"}) {
        const Outcome r = Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", "lab", "--resolution",
                                     "1", "-o", s.out(out)});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("only be saved as TIFF"), std::string::npos) << r.err;
    }
    // Remembered Lab with a PNG destination: refused the same way.
    ASSERT_EQ(Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", "lab", "--resolution", "1", "-o",
                         s.out("l.tif")})
                  .status,
              0);
    const Outcome r = Qvhost(s, {"open", Fixture("rot0.pcd"), "-o", s.out("x.png")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("only be saved as TIFF"), std::string::npos) << r.err;
    EXPECT_FALSE(Exists(s.out("x.png")));
}

TEST(Failures, ALibraryWithoutPimiIsRefused) {
    Scratch s;
    const Outcome r = Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", "rgb", "--resolution", "1",
                                 "--module", QVHOST_NO_PIMI_MODULE, "-o", s.out("x.tif")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not an image format module for qvhost: it has no PIMI resource"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(s.OutputEntries().empty());
}

TEST(Options, WithoutOptionsOrTerminalItNamesTheOptionsAndStops) {
    Scratch s;
    const Outcome r = Qvhost(s, {"open", Fixture("rot0.pcd"), "-d", s.dir() + "/out"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--mode"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--resolution"), std::string::npos) << r.err;
    EXPECT_TRUE(s.OutputEntries().empty());
}

TEST(Options, TheLastUseIsRememberedAndHandedInAgain) {
    Scratch s;
    Outcome r = Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", "gray", "--resolution", "base/16",
                           "-d", s.dir() + "/out", "--format", "pnm"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string remembered = ReadAll(s.config() + "/qvhost/read-options");
    EXPECT_NE(remembered.find("colorChoice 0"), std::string::npos) << remembered;
    EXPECT_NE(remembered.find("resolution 1"), std::string::npos) << remembered;
    // No options now: the remembered ones, no dialog (there is no terminal).
    r = Qvhost(s, {"open", Fixture("rot2.pcd"), "-d", s.dir() + "/out", "--format", "pnm"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture p = ReadPnm(s.out("rot2.pgm"));
    EXPECT_EQ(p.planes, 1);
    EXPECT_EQ(p.columns, 192);
    EXPECT_NE(r.err.find("the read options of the last use: gray at BASE/16"), std::string::npos)
        << "said so: " << r.err;
    // One option given: the other takes its default (RGB), never the
    // remembered gray.
    r = Qvhost(s, {"open", Fixture("rot0.pcd"), "--resolution", "2", "-o", s.out("two.pnm")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadPnm(s.out("two.pnm")).columns, 384);
    EXPECT_EQ(ReadPnm(s.out("two.pnm")).planes, 3);
}

TEST(Options, ADamagedOptionsFileIsIgnoredWithAWarning) {
    Scratch s;
    mkdir((s.config() + "/qvhost").c_str(), 0700);
    std::ofstream(s.config() + "/qvhost/read-options") << "garbage\n";
    const Outcome r = Qvhost(s, {"open", Fixture("rot0.pcd"), "-o", s.out("x.tif")});
    EXPECT_EQ(r.status, 2) << "nothing valid remembered, no terminal";
    EXPECT_NE(r.err.find("ignored"), std::string::npos) << r.err;
}

// Waits (at most 20 s: CI runs many tests at once) until a temporary output
// file exists: a conversion is under way, its signal handling in place.
bool WaitForTemporaryFile(const Scratch& s) {
    for (int i = 0; i < 20000; ++i) {
        for (const std::string& e : s.OutputEntries())
            if (e.find(".qvhost-") != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST(Interrupt, CtrlCInALargeReadLeavesNoOutputAndExits130) {
    // Ctrl-C, and the same for a request to stop (SIGTERM) or a lost
    // terminal (SIGHUP).
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        Scratch s;
        const pid_t pid = e2e::StartQvhost(s, {"open", Fixture("rot1.pcd"), "--mode", "lab",
                                               "--resolution", "base*16", "-o", s.out("big.tif")});
        ASSERT_TRUE(WaitForTemporaryFile(s)) << "the read never started";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        kill(pid, sig);
        const Outcome r = e2e::Await(s, pid);
        EXPECT_EQ(r.status, 130) << sig << " " << r.err;
        EXPECT_NE(r.err.find("cancelled"), std::string::npos) << r.err;
        EXPECT_TRUE(s.OutputEntries().empty()) << "neither the image nor a temporary file";
    }
}

TEST(Interrupt, CtrlCStopsEveryWorkerOfAParallelRun) {
    Scratch s;
    for (const bool wholeGroup : {true, false}) {
        std::vector<std::string> args = {"open"};
        // Twelve files of their own names (links to the four fixtures).
        for (int i = 0; i < 3; ++i)
            for (int rotation = 0; rotation < 4; ++rotation) {
                const std::string link =
                    s.dir() + "/copy" + std::to_string(i) + "-" + std::to_string(rotation) + ".pcd";
                symlink(Fixture("rot" + std::to_string(rotation) + ".pcd").c_str(), link.c_str());
                args.push_back(link);
            }
        for (const char* a : {"--mode", "lab", "--resolution", "5", "-j", "3", "-d"})
            args.push_back(a);
        args.push_back(s.dir() + "/out");
        const pid_t pid = e2e::StartQvhost(s, args);
        ASSERT_TRUE(WaitForTemporaryFile(s)) << "no worker started";
        // Ctrl-C on a terminal signals the whole job; a plain kill only qvhost.
        kill(wholeGroup ? -pid : pid, SIGINT);
        const Outcome r = e2e::Await(s, pid);
        EXPECT_EQ(r.status, 130) << r.err;
        for (const std::string& e : s.OutputEntries())
            EXPECT_EQ(e.find(".qvhost-"), std::string::npos) << "temporary file left: " << e;
        // Wait for the workers to be gone before looking again.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LT(s.OutputEntries().size(), 12u) << "the run stopped early";
        std::system(("rm -f '" + s.dir() + "'/out/*").c_str());
    }
}

TEST(SeveralFiles, EachIsReportedAndTheWorstStatusWins) {
    Scratch s;
    const std::string bad = s.dir() + "/bad.pcd";
    std::ofstream(bad) << "not a photo cd";
    for (const char* jobs : {"1", "3"}) {
        std::system(("rm -f '" + s.dir() + "'/out/*").c_str());
        const Outcome r = Qvhost(s, {"open", Fixture("rot0.pcd"), Fixture("rot1.pcd"), bad,
                                     Fixture("rot2.pcd"), Fixture("rot3.pcd"), "--mode", "rgb",
                                     "--resolution", "2", "-d", s.dir() + "/out", "-j", jobs});
        EXPECT_EQ(r.status, 1) << jobs << r.err;
        for (const char* name : {"rot0.tif", "rot1.tif", "rot2.tif", "rot3.tif"}) {
            EXPECT_TRUE(Exists(s.out(name))) << name << " with -j " << jobs;
            EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
        }
        EXPECT_NE(r.err.find("bad.pcd: cannot read"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("4 of 5 files converted; not converted: " + bad), std::string::npos)
            << r.err;
        EXPECT_EQ(r.out, "") << "standard output carries no status";
        EXPECT_EQ(s.OutputEntries().size(), 4u);
        const Picture p = ReadTiff(s.out("rot1.tif"));
        EXPECT_EQ(p.rows, 384) << "turned upright";
    }
}

// qvhost on a terminal of its own: a tmux session on a private server.
class TerminalSession {
public:
    TerminalSession(const Scratch& s, const std::string& command, const std::string& before = "")
        : socket_(UniqueSocketName()), status_(s.dir() + "/status") {
        const std::string inner = before + "XDG_CONFIG_HOME='" + s.config() + "' HOME='" + s.dir() +
                                  "' " QVHOST_PATH " " + command + "; echo \\$? > '" + status_ +
                                  "'; sleep 60";
        started_ = Tmux("new-session -d -s t -x 100 -y 40 \"" + inner + "\"") == 0;
    }
    ~TerminalSession() { Tmux("kill-server"); }
    bool started() const { return started_; }
    std::string Screen() {
        const std::string file = status_ + ".screen";
        Tmux("capture-pane -p -t t > '" + file + "'");
        return ReadAll(file);
    }
    // Waits until the screen shows `text` (at most 20 s: CI runs many tests at once).
    bool WaitFor(const std::string& text) {
        for (int i = 0; i < 2000; ++i) {
            if (Screen().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Keys(const std::string& keys) { Tmux("send-keys -t t " + keys); }
    // Copies everything the program writes to the terminal into `path`.
    void Log(const std::string& path) { Tmux("pipe-pane -t t -o 'cat >> " + path + "'"); }
    // The exit status qvhost left, or -1 after 20 s.
    int Status() {
        for (int i = 0; i < 2000; ++i) {
            const std::string text = ReadAll(status_);
            if (!text.empty())
                return std::atoi(text.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    // A server of its own per session: a server told to stop may still be
    // going away when the next session of the same test starts.
    static std::string UniqueSocketName() {
        static int sessions = 0;
        return "qvhost-e2e-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    }
    int Tmux(const std::string& args) const {
        return std::system(("tmux -L " + socket_ + " " + args + " 2>/dev/null").c_str());
    }
    std::string socket_, status_;
    bool started_ = false;
};

bool HaveTmux() {
    return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

TEST(Dialog, AnsweredOnTheTerminalTheChoiceIsReadAndRemembered) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    Scratch s;
    TerminalSession t(s, "open '" + Fixture("rot0.pcd") + "' -o '" + s.out("dlg.pgm") + "'");
    ASSERT_TRUE(t.started());
    ASSERT_TRUE(t.WaitFor("PhotoCD Options")) << t.Screen();
    // The library's current choices: RGB at BASE.
    const std::string first = t.Screen();
    EXPECT_NE(first.find("(*) RGB Color"), std::string::npos) << first;
    EXPECT_NE(first.find("(*) BASE "), std::string::npos) << first;
    // Grayscale by its mnemonic, then the next resolution, then OK.
    t.Keys("g");
    ASSERT_TRUE(t.WaitFor("(*) Grayscale")) << t.Screen();
    t.Keys("Tab Down");
    ASSERT_TRUE(t.WaitFor("(*) BASE*4")) << t.Screen();
    t.Keys("Enter");
    ASSERT_EQ(t.Status(), 0) << t.Screen();
    const Picture p = ReadPnm(s.out("dlg.pgm"));
    EXPECT_EQ(p.planes, 1);
    EXPECT_EQ(p.columns, 1536);
    EXPECT_EQ(p.rows, 1024);
    const std::string remembered = ReadAll(s.config() + "/qvhost/read-options");
    EXPECT_NE(remembered.find("colorChoice 0"), std::string::npos) << remembered;
    EXPECT_NE(remembered.find("resolution 4"), std::string::npos) << remembered;
    // Next time the remembered choice is handed in: no dialog.
    const Outcome again = Qvhost(s, {"open", Fixture("rot0.pcd"), "-o", s.out("again.pgm")});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadPnm(s.out("again.pgm")).columns, 1536);
}

TEST(Dialog, AskShowsItEvenWithRememberedOptions) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    Scratch s;
    ASSERT_EQ(Qvhost(s, {"open", Fixture("rot0.pcd"), "--mode", "gray", "--resolution", "1", "-o",
                         s.out("first.pgm")})
                  .status,
              0);
    TerminalSession t(s, "open '" + Fixture("rot0.pcd") + "' --ask -o '" + s.out("l.tif") + "'");
    ASSERT_TRUE(t.WaitFor("PhotoCD Options")) << t.Screen();
    t.Keys("l");
    ASSERT_TRUE(t.WaitFor("(*) Lab Color")) << t.Screen();
    t.Keys("Enter");
    ASSERT_EQ(t.Status(), 0) << t.Screen();
    EXPECT_EQ(ReadTiff(s.out("l.tif")).photometric, PHOTOMETRIC_CIELAB);
    EXPECT_NE(ReadAll(s.config() + "/qvhost/read-options").find("colorChoice 1"),
              std::string::npos);
}

TEST(Dialog, WithSeveralFilesAndWorkersItIsAskedOnceAndTheChoiceAppliesToAll) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    Scratch s;
    TerminalSession t(s, "open '" + Fixture("rot0.pcd") + "' '" + Fixture("rot1.pcd") + "' '" +
                             Fixture("rot2.pcd") + "' -j 2 --format pnm -d '" + s.dir() + "/out'");
    ASSERT_TRUE(t.WaitFor("PhotoCD Options")) << t.Screen();
    t.Keys("g");
    ASSERT_TRUE(t.WaitFor("(*) Grayscale")) << t.Screen();
    t.Keys("Tab Up");
    ASSERT_TRUE(t.WaitFor("(*) BASE/4")) << t.Screen();
    t.Keys("Enter");
    ASSERT_EQ(t.Status(), 0) << t.Screen();
    for (const char* name : {"rot0.pgm", "rot1.pgm", "rot2.pgm"}) {
        const Picture p = ReadPnm(s.out(name));
        EXPECT_EQ(p.planes, 1) << name;
        EXPECT_EQ(p.columns * p.rows, 384 * 256) << name;
    }
    EXPECT_EQ(t.Screen().find("PhotoCD Options"), std::string::npos) << "asked only once";
}

TEST(Dialog, TheAboutBoxOnATerminalClosesWithEnter) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    Scratch s;
    TerminalSession t(s, "about");
    ASSERT_TRUE(t.WaitFor("Photo CD Toolbox ver.")) << t.Screen();
    t.Keys("Enter");
    EXPECT_EQ(t.Status(), 0) << t.Screen();
}

TEST(Dialog, EscapeOrCtrlCCancelsWithStatus130AndNoOutput) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    for (const char* key : {"Escape", "C-c"}) {
        Scratch s;
        TerminalSession t(s, "open '" + Fixture("rot0.pcd") + "' -o '" + s.out("x.tif") + "'");
        ASSERT_TRUE(t.started()) << key;
        ASSERT_TRUE(t.WaitFor("PhotoCD Options")) << key << "\n" << t.Screen();
        t.Keys(key);
        EXPECT_EQ(t.Status(), 130) << key << "\n" << t.Screen();
        EXPECT_TRUE(s.OutputEntries().empty()) << key;
        EXPECT_FALSE(Exists(s.config() + "/qvhost/read-options")) << "nothing chosen, nothing kept";
    }
}

TEST(Dialog, TheProgressBarIsDrawnOnATerminalAndErased) {
    if (!HaveTmux())
        GTEST_SKIP() << "tmux is not installed";
    Scratch s;
    // Everything written to the terminal goes to a log; qvhost starts once
    // the log is attached. Short names in the scratch folder keep the
    // status line on one line of the screen wherever the build is.
    const std::string log = s.dir() + "/terminal.log";
    const std::string go = s.dir() + "/go";
    symlink(Fixture("rot0.pcd").c_str(), (s.dir() + "/rot0.pcd").c_str());
    TerminalSession t(s, "open rot0.pcd --mode lab --resolution 5 -o out/x.tif",
                      "cd '" + s.dir() + "' && while [ ! -e go ]; do sleep 0.05; done; ");
    ASSERT_TRUE(t.started());
    t.Log(log);
    std::ofstream(go) << "";
    ASSERT_EQ(t.Status(), 0) << t.Screen();
    const std::string bytes = ReadAll(log);
    EXPECT_NE(bytes.find("rot0.pcd  ["), std::string::npos) << bytes.substr(0, 400);
    EXPECT_NE(bytes.find("] 100%"), std::string::npos);
    EXPECT_NE(bytes.find("\r\x1b[K"), std::string::npos) << "erased before the report";
    const std::string screen = t.Screen();
    EXPECT_NE(screen.find("rot0.pcd -> out/x.tif (CIE L*a*b*, 3072 x 2048, BASE*16)"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("%"), std::string::npos) << "no bar left on the screen: " << screen;
}

TEST(Preview, SavesTheModulesThumbnail) {
    Scratch s;
    const Outcome r = Qvhost(s, {"preview", Fixture("rot0.pcd"), "-o", s.out("thumb.ppm")});
    ASSERT_EQ(r.status, 0) << r.err;
    const Picture p = ReadPnm(s.out("thumb.ppm"));
    ASSERT_GT(p.rows, 0);
    // The thumbnail is the BASE/16 image.
    const Model m = LoadModel(1);
    ASSERT_EQ(p.columns, 192);
    ASSERT_EQ(p.rows, 128);
    EXPECT_LE(MaxDifference(p, m, 0, YccToRgb), 1);
    const Outcome bad = Qvhost(s, {"preview", s.dir() + "/none.pcd", "-o", s.out("none.png")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("none.pcd: cannot read: no such file"), std::string::npos) << bad.err;
    EXPECT_FALSE(Exists(s.out("none.png")));
}

TEST(About, WithoutATerminalTheBoxIsPrinted) {
    Scratch s;
    const Outcome r = Qvhost(s, {"about"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Photo CD Toolbox ver."), std::string::npos) << r.out;
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
    Scratch s;
    Outcome r = Qvhost(s, {"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Usage: qvhost open"), std::string::npos);
    r = Qvhost(s, {"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("qvhost ", 0), 0u) << r.out;
    r = Qvhost(s, {"open", "x.pcd", "--resolution", "9"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("--resolution"), std::string::npos);
    r = Qvhost(s, {});
    EXPECT_EQ(r.status, 2);
}

}  // namespace
