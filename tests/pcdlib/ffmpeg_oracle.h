// ffmpeg_oracle.h - FFmpeg's "photocd" decoder run as an independent
// reader, and the comparison of its planes with this library's YCC.
//
// FFmpeg delivers the stored planes as yuv420p with chroma moved to a
// centre of 128 (U = C1 - 28, V = C2 - 9). Its chroma must equal ours
// exactly; its luma too, except for a handful of isolated samples (one per
// BASE*16 image seen, in its first row) where its reconstruction differs
// from the format's: at most kFfmpegLumaDiffs per level.
#ifndef ZUZ_TESTS_PCDLIB_FFMPEG_ORACLE_H
#define ZUZ_TESTS_PCDLIB_FFMPEG_ORACLE_H

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pcdlib/pcd_writer.h"

namespace pcdtest {

constexpr int kFfmpegLumaDiffs = 8;

inline bool HaveFfmpegPhotocd() {
    return std::system("ffmpeg -hide_banner -decoders 2>/dev/null | grep -q photocd") == 0;
}

inline std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

// A fresh name in /tmp ending in `suffix`; no file is left there.
inline std::string TempName(const char* suffix) {
    char name[] = "/tmp/pcdlib_oracle_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    unlink(name);
    return std::string(name) + suffix;
}

// FFmpeg's planes of `pcd` at `level` (1-5) as yuv420p; false when it
// refuses the file at that level (fails, or gives no whole picture).
inline bool FfmpegYuv(const std::string& pcd, int level, std::vector<uint8_t>* yuv) {
    const std::string out = TempName(".yuv");
    const std::string cmd = "ffmpeg -v quiet -y -lowres " + std::to_string(5 - level) + " -i " +
                            pcd + " -f rawvideo -pix_fmt yuv420p " + out + " 2>/dev/null";
    const bool ran = std::system(cmd.c_str()) == 0;
    *yuv = Slurp(out);
    unlink(out.c_str());
    const size_t whole = static_cast<size_t>(pcdw::kWidth[level]) * pcdw::kHeight[level] * 3 / 2;
    return ran && yuv->size() == whole;
}

// How FFmpeg's planes differ from our raw YCC (Y, C1, C2 per pixel,
// chroma upsampled; its stored samples at even rows and columns).
struct YuvDifference {
    int luma = 0;    // luma samples that differ
    int chroma = 0;  // chroma samples that differ
};

inline YuvDifference CompareYuv(const std::vector<uint8_t>& yuv, const std::vector<uint8_t>& ycc,
                                int level) {
    const int w = pcdw::kWidth[level], h = pcdw::kHeight[level];
    YuvDifference d;
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) d.luma += yuv[i] != ycc[3 * i];
    const uint8_t* u = yuv.data() + static_cast<size_t>(w) * h;
    const uint8_t* v = u + static_cast<size_t>(w) * h / 4;
    for (int y = 0; y < h / 2; ++y) {
        for (int x = 0; x < w / 2; ++x) {
            const size_t at = (static_cast<size_t>(2 * y) * w + 2 * x) * 3;
            const size_t c = static_cast<size_t>(y) * (w / 2) + x;
            d.chroma += u[c] != ycc[at + 1] - 28;
            d.chroma += v[c] != ycc[at + 2] - 9;
        }
    }
    return d;
}

}  // namespace pcdtest

#endif
