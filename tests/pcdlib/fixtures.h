// fixtures.h - synthetic Photo CD images made with the writer, shared by the
// library's tests.
#ifndef ZUZ_TESTS_PCDLIB_FIXTURES_H
#define ZUZ_TESTS_PCDLIB_FIXTURES_H

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "pcdlib/pcd_writer.h"
#include "pcdlib/pcdlib.h"

namespace pcdtest {

// A deterministic hash for texture.
inline uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t h = x * 0x9E3779B1u ^ (y + salt) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

inline uint8_t Clip(double v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : std::lround(v)));
}

// BASE*16 planes with gradients, waves, texture, a block of sparse
// bright dots (residuals beyond the 8-bit range get clamped there), highlights
// above reference white, and a neutral band (C1 156, C2 137) at the top.
inline pcdw::YccPlanes MakePlanes(uint32_t salt = 0) {
    const int W = pcdw::kWidth[5], H = pcdw::kHeight[5];
    pcdw::YccPlanes p;
    p.width = W;
    p.height = H;
    p.y.resize(static_cast<size_t>(W) * H);
    p.c1.resize(static_cast<size_t>(W / 2) * (H / 2));
    p.c2.resize(p.c1.size());
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            double v = 30 + 150.0 * x / W + 25 * std::sin(x / 37.0 + salt) * std::cos(y / 23.0) +
                       static_cast<int>(Hash(x, y, salt) % 9) - 4;
            if (x >= 2000 && x < 2256 && y >= 1000 && y < 1256)
                v = (x % 4 == 0 && y % 4 == 0) ? 255 : 0;  // sparse bright dots
            p.y[static_cast<size_t>(y) * W + x] = Clip(v);
        }
    }
    for (int y = 0; y < H / 2; ++y) {
        for (int x = 0; x < W / 2; ++x) {
            const size_t i = static_cast<size_t>(y) * (W / 2) + x;
            if (y < 64) {
                p.c1[i] = 156;
                p.c2[i] = 137;
                continue;
            }
            p.c1[i] =
                Clip(156 + 45 * std::sin(x / 150.0) + static_cast<int>(Hash(x, y, 7) % 5) - 2);
            p.c2[i] = Clip(137 + 45 * std::cos(y / 90.0 + x / 400.0));
        }
    }
    return p;
}

// Writer options with every field of the header's image information set
// (the times are 1996-05-04 12:00:00 and 1996-05-05 08:30:00 UTC).
inline pcdw::WriterOptions EveryHeaderField() {
    pcdw::WriterOptions o;
    o.scanTime = 831211200;
    o.modificationTime = 831285000;
    o.medium = 1;
    o.productType = "PHOTO CD MASTER";
    o.scannerVendor = "ACME SCAN";
    o.scannerProduct = "FS 2000";
    o.scannerFirmware = "2.1";
    o.scannerFirmwareDate = "19950815";
    o.scannerSerial = "SN-0042";
    o.pixelSizeHundredths = 1175;
    o.workstation = "PIW 4200";
    o.photofinisherCharSet = 4;
    o.photofinisher = "ZUZ FOTO LAB";
    o.filmTerm = 321;
    o.sceneBalance = true;
    o.sceneBalanceRevision = 258;
    o.sceneBalanceCommand = 9;
    o.copyright = "RIGHTS01.TXT";
    return o;
}

// Encoded fixtures, made once per test program.
inline const pcdw::Encoded& Fixture(int rotation = 0, const std::string& copyright = "",
                                    int highest = 5) {
    static std::map<std::tuple<int, std::string, int>, pcdw::Encoded> cache;
    auto key = std::make_tuple(rotation, copyright, highest);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    static const pcdw::YccPlanes planes = MakePlanes();
    pcdw::WriterOptions opt;
    opt.rotation = rotation;
    opt.copyright = copyright;
    opt.highestLevel = highest;
    pcdw::Encoded enc;
    std::string error;
    if (!pcdw::EncodeYcc(planes, opt, &enc, &error)) {
        std::fprintf(stderr, "fixture: %s\n", error.c_str());
        std::abort();
    }
    return cache.emplace(key, std::move(enc)).first->second;
}

// A file that is removed when the object goes.
class TempFile {
public:
    explicit TempFile(const std::vector<uint8_t>& bytes, const char* suffix = ".pcd") {
        char name[] = "/tmp/pcdlib_test_XXXXXX";
        int fd = mkstemp(name);
        path_ = name;
        if (fd >= 0) {
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
            close(fd);
        }
        (void)suffix;
    }
    ~TempFile() { unlink(path_.c_str()); }
    const std::string& path() const { return path_; }
    const char* c_str() const { return path_.c_str(); }

private:
    std::string path_;
};

// Reads `rect` of the current resolution and colour of `image` into rows
// top first, `rowBytes` apart, through the bottom-row address and a
// negative step, as the module does.
inline int16_t ReadRows(PcdImage image, PcdRect rect, int32_t rowBytes, std::vector<uint8_t>* out) {
    const int rows = rect.bottom - rect.top;
    out->assign(static_cast<size_t>(rowBytes) * rows, 0);
    return PcdReadRect(image, &rect, out->data() + static_cast<size_t>(rows - 1) * rowBytes,
                       -rowBytes);
}

// The whole image at a resolution and colour, tightly packed.
inline int16_t ReadWhole(PcdImage image, int16_t resolution, int16_t colour,
                         std::vector<uint8_t>* out, PcdRect* bounds = nullptr) {
    int16_t st = PcdSetResolution(image, resolution);
    if (st == 0)
        st = PcdSetColorMode(image, colour);
    PcdRect b{};
    if (st == 0)
        st = PcdGetBounds(image, &b);
    if (bounds != nullptr)
        *bounds = b;
    int32_t rowBytes = 0;
    if (st == 0)
        st = PcdGetRowBytes(image, static_cast<int16_t>(b.right - b.left), &rowBytes);
    if (st != 0)
        return st;
    return ReadRows(image, b, rowBytes, out);
}

// The common 8-bit decoding, in double precision.
inline void CommonRgb(int y, int c1, int c2, double* r, double* g, double* b) {
    *r = 1.3584 * y + 1.8215 * (c2 - 137);
    *g = 1.3584 * y - 0.4302726 * (c1 - 156) - 0.9271435 * (c2 - 137);
    *b = 1.3584 * y + 2.2179 * (c1 - 156);
}

}  // namespace pcdtest

#endif
