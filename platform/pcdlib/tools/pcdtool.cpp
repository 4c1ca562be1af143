// pcdtool - makes and inspects Photo CD IMAGE PAC files.
//
//   pcdtool write IN.png OUT.pcd [--rotate N] [--copyright NAME] [--levels 3|4|5]
//                 [--no-base16-chroma] [--FIELD VALUE]...
//   pcdtool info FILE.pcd
//   pcdtool decode FILE.pcd OUT.raw [--res 1-5] [--color gray|ycc|bgr|rgb]
//                  [--threads N]
//   pcdtool preview FILE.pcd OUT.bmp
//
// write: IN.png in the stored (landscape) layout, any size (resampled to
// 3072 x 2048); --rotate sets the rotation bits (0-3); the header's fields
// by their names of pcdw::SetHeaderField. decode: the stored image at one
// resolution as raw rows, top first, on N threads (default: the cores
// available, at most 64).
#include <png.h>
#include <sched.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pcdlib/pcd_writer.h"
#include "pcdlib/pcdlib.h"
#include "win16/win16.h"

namespace {

// Returns 2, the exit status for a bad command line; failures with files or the library give 1.
// Callers return its result directly.
int Usage() {
    std::fprintf(stderr,
                 "usage: pcdtool write IN.png OUT.pcd [--rotate N] [--copyright NAME] "
                 "[--levels 3|4|5] [--no-base16-chroma]\n"
                 "                     [--scan-time T] [--modified T] [--medium N]\n"
                 "                     [--product-type|--scanner-vendor|--scanner-product|"
                 "--scanner-firmware|\n"
                 "                      --firmware-date|--scanner-serial|--workstation|"
                 "--photofinisher TEXT]\n"
                 "                     [--pixel-size UM] [--charset N] [--film-term N]\n"
                 "                     [--sba-revision N] [--sba-command N] [--sba-data HEX]\n"
                 "       pcdtool info FILE.pcd\n"
                 "       pcdtool decode FILE.pcd OUT.raw [--res 1-5] [--color gray|ycc|bgr|rgb]"
                 " [--threads N]\n"
                 "       pcdtool preview FILE.pcd OUT.bmp\n");
    return 2;
}

// An input the library may open: a regular file (a FIFO would block the
// open, a device might never end).
bool UsableInput(const char* path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (stat(path, &st) != 0) {
        std::fprintf(stderr, "pcdtool: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        std::fprintf(stderr, "pcdtool: %s: not a regular file\n", path);
        return false;
    }
    return true;
}

// An output that is not the input (same device and inode), which writing
// it would destroy.
bool DistinctOutput(const char* input, const char* output) {
    struct stat in {
    }, out{};
    // An output that does not exist yet fails its stat and passes as distinct. Comparing device
    // and inode, not names, also finds the input behind a hard link or another path.
    if (stat(input, &in) == 0 && stat(output, &out) == 0 && in.st_dev == out.st_dev &&
        in.st_ino == out.st_ino) {
        std::fprintf(stderr, "pcdtool: %s is the input file: choose another output\n", output);
        return false;
    }
    return true;
}

// Uses libpng's simplified interface in two steps: the first reads the header, which gives the
// size for the buffer, the second decodes the pixels into it.
bool ReadPng(const char* path, std::vector<uint8_t>* rgb, int* w, int* h, std::string* error) {
    png_image img;
    // libpng requires the structure to be zeroed and its version set before the first call.
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path)) {
        *error = std::string("cannot read PNG ") + path + ": " + img.message;
        return false;
    }
    // Asks libpng to convert whatever the PNG holds to 8-bit RGB. This must come before
    // PNG_IMAGE_SIZE, which depends on the format: a 100 x 50 image needs 100 * 50 * 3 = 15000
    // bytes.
    img.format = PNG_FORMAT_RGB;
    rgb->resize(PNG_IMAGE_SIZE(img));
    // Row stride 0 means packed rows, which the w * 3 in Write relies on. With no background
    // given, transparent pixels are composited onto what the buffer holds, here the zeros from
    // resize, so onto black.
    if (!png_image_finish_read(&img, nullptr, rgb->data(), 0, nullptr)) {
        *error = std::string("cannot decode PNG ") + path + ": " + img.message;
        png_image_free(&img);
        return false;
    }
    *w = static_cast<int>(img.width);
    *h = static_cast<int>(img.height);
    return true;
}

// The two paths have fixed places, argv[2] and argv[3]; options start at argv[4]. All options are
// parsed before any file is touched.
int Write(int argc, char** argv) {
    if (argc < 4)
        return Usage();
    pcdw::WriterOptions opt;
    for (int i = 4; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rotate" && i + 1 < argc) {
            opt.rotation = std::atoi(argv[++i]);
        } else if (a == "--copyright" && i + 1 < argc) {
            opt.copyright = argv[++i];
        } else if (a == "--levels" && i + 1 < argc) {
            opt.highestLevel = std::atoi(argv[++i]);
        } else if (a == "--no-base16-chroma") {
            opt.base16Chroma = false;
        } else if (a.rfind("--", 0) == 0 && i + 1 < argc) {
            // The header's fields (pcd_writer.h, SetHeaderField).
            std::string error;
            // This general branch has to stay behind the named options, since it takes any name
            // that starts with "--". "--scan-time 0" arrives as the field "scan-time" with value
            // "0". An option lacking its value matches no branch that needs one and ends in Usage.
            if (!pcdw::SetHeaderField(&opt, a.substr(2), argv[++i], &error)) {
                std::fprintf(stderr, "pcdtool: %s\n", error.c_str());
                return Usage();
            }
        } else {
            return Usage();
        }
    }
    if (!DistinctOutput(argv[2], argv[3]))
        return 1;
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    std::string error;
    pcdw::Encoded enc;
    // The steps run left to right and stop at the first failure, whose message is in `error`. The
    // output is therefore not written unless reading and encoding both succeeded.
    if (!ReadPng(argv[2], &rgb, &w, &h, &error) ||
        !pcdw::EncodeRgb(rgb.data(), w, h, static_cast<size_t>(w) * 3, opt, &enc, &error) ||
        !pcdw::WriteFile(argv[3], enc.file, &error)) {
        std::fprintf(stderr, "pcdtool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// Returns the exit status 1, so that a command can report a library status and leave in one
// statement.
int Fail(const char* what, int16_t status) {
    std::fprintf(stderr, "pcdtool: %s failed with status %d\n", what, status);
    return 1;
}

// A header text for the terminal: trailing blanks dropped, and every byte
// outside printable ASCII written as \xNN (the backslash as \\), so that a
// crafted file cannot send the terminal escape sequences.
std::string Text(const uint8_t* p, int n) {
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0')) --n;
    std::string s;
    for (int i = 0; i < n; ++i) {
        // Doubling the backslash keeps the output unambiguous: without it, the four characters
        // \x1B in a file would print the same as the single byte 0x1B.
        if (p[i] == '\\') {
            s += "\\\\";
        } else if (p[i] < 0x20 || p[i] >= 0x7F) {
            // Room for the backslash, the x, two digits and the terminator; a uint8_t needs no
            // more than two hexadecimal digits.
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02X", p[i]);
            s += code;
        } else {
            s += static_cast<char>(p[i]);
        }
    }
    return s;
}

int Info(int argc, char** argv) {
    if (argc != 3)
        return Usage();
    if (!UsableInput(argv[2]))
        return 1;
    PcdImage im = 0;
    // A nonzero status means failure; the command then leaves without PcdClose.
    if (int16_t st = PcdOpen(argv[2], &im))
        return Fail("open", st);
    uint32_t mask = 0;
    uint16_t count = 0;
    uint16_t orientation = 0;
    uint8_t info[PCD_IMAGE_INFO_SIZE];
    PcdGetResolutions(im, &mask, &count);
    PcdGetOrientation(im, &orientation);
    PcdGetImageInfo(im, info);
    std::printf("file: %s\n", argv[2]);
    std::printf("format version: %d.%d\n", info[0], info[1]);
    std::printf("resolutions:");
    static const char* names[6] = {"", "BASE/16", "BASE/4", "BASE", "BASE*4", "BASE*16"};
    // Bit r of the mask stands for resolution r, and bit 0 is not looked at. A mask of 0x0E lists
    // 1, 2 and 3, that is BASE/16, BASE/4 and BASE.
    for (int r = 1; r <= 5; ++r)
        if (mask & (1u << r))
            std::printf(" %d (%s)", r, names[r]);
    std::printf("\nrotation bits: %d, orientation: %u\n", info[220], orientation);
    // The texts are fields of fixed width, the second starting where the first ends (15 + 20 =
    // 35). Text gets the width and so needs no terminator.
    std::printf("medium: %d\nproduct: %s\nscanner vendor: %s\n", info[14],
                Text(info + 15, 20).c_str(), Text(info + 35, 20).c_str());
    if (info[PCD_INFO_COPYRIGHT_FLAG])
        std::printf("copyright: %s\n",
                    Text(info + PCD_INFO_COPYRIGHT_TEXT,
                         static_cast<int>(std::strlen(
                             reinterpret_cast<const char*>(info + PCD_INFO_COPYRIGHT_TEXT))))
                        .c_str());
    else
        std::printf("copyright: not specified\n");
    PcdClose(im);
    return 0;
}

int Decode(int argc, char** argv) {
    if (argc < 4)
        return Usage();
    int res = 3;
    std::string color = "bgr";
    // The cores this process may run on (its affinity mask).
    cpu_set_t set;
    CPU_ZERO(&set);
    // One thread is the fallback when the affinity mask cannot be read, for instance because the
    // system's mask is larger than cpu_set_t.
    const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // Keeps the default in the range that is demanded of --threads below, so a machine with 128
    // cores uses 64 rather than failing.
    int threads = cores < 1 ? 1 : (cores > 64 ? 64 : cores);
    for (int i = 4; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--res" && i + 1 < argc)
            res = std::atoi(argv[++i]);
        else if (a == "--threads" && i + 1 < argc)
            threads = std::atoi(argv[++i]);
        else if (a == "--color" && i + 1 < argc)
            color = argv[++i];
        else
            return Usage();
    }
    // "bgr" and "rgb" share one library mode and differ only in the swap after the read. An
    // unknown name also maps to PCD_RGB here, but the next test refuses it.
    int16_t code = color == "gray" ? PCD_GRAY : (color == "ycc" ? PCD_YCC : PCD_RGB);
    if (color != "gray" && color != "ycc" && color != "bgr" && color != "rgb")
        return Usage();
    // The range is tested before the cast, which could otherwise turn a large number into a small
    // int16_t that looks valid.
    if (threads < 1 || threads > 64 || PcdSetThreads(static_cast<int16_t>(threads)) != 0)
        return Usage();
    if (!UsableInput(argv[2]) || !DistinctOutput(argv[2], argv[3]))
        return 1;
    PcdImage im = 0;
    if (int16_t st = PcdOpen(argv[2], &im))
        return Fail("open", st);
    // From here `st` keeps the first failure and the later calls are skipped, so one place can
    // close the image and report. Resolution and color mode are set before the bounds and row size
    // are asked for.
    int16_t st = PcdSetResolution(im, static_cast<int16_t>(res));
    if (st == 0)
        st = PcdSetColorMode(im, code);
    PcdRect b{};
    int32_t rowBytes = 0;
    if (st == 0)
        st = PcdGetBounds(im, &b);
    if (st == 0)
        st = PcdGetRowBytes(im, static_cast<int16_t>(b.right - b.left), &rowBytes);
    if (st != 0) {
        PcdClose(im);
        return Fail("setting up the read", st);
    }
    const int rows = b.bottom - b.top;
    // The cast makes the product a size_t, so that large images do not overflow 32-bit arithmetic.
    std::vector<uint8_t> buf(static_cast<size_t>(rowBytes) * rows);
    // The read starts at the buffer's last row and steps backwards, which turns the library's
    // bottom-up order into rows from the top. With 512 rows the first one written starts at 511 *
    // rowBytes and the last at 0.
    st = PcdReadRect(im, &b, buf.data() + static_cast<size_t>(rows - 1) * rowBytes, -rowBytes);
    // Closing before the status is tested releases the image on both paths; the pixels are already
    // in buf.
    PcdClose(im);
    if (st != 0)
        return Fail("read", st);
    // The library's PCD_RGB pixels come as blue, green, red; swapping the outer bytes turns 10 20
    // 30 into 30 20 10.
    if (color == "rgb")
        for (size_t i = 0; i + 2 < buf.size(); i += 3) std::swap(buf[i], buf[i + 2]);
    FILE* f = std::fopen(argv[3], "wb");
    // fclose is tested too, because buffered bytes may reach the disk only then and a full disk
    // would otherwise go unnoticed.
    if (f == nullptr || std::fwrite(buf.data(), 1, buf.size(), f) != buf.size() ||
        std::fclose(f) != 0) {
        std::fprintf(stderr, "pcdtool: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

// Makes a BMP by putting a 14-byte file header in front of the preview, which the library returns
// as a device-independent bitmap in a global memory block.
int Preview(int argc, char** argv) {
    if (argc != 4)
        return Usage();
    if (!UsableInput(argv[2]) || !DistinctOutput(argv[2], argv[3]))
        return 1;
    PcdImage im = 0;
    if (int16_t st = PcdOpen(argv[2], &im))
        return Fail("open", st);
    PcdPreview pv = 0;
    int16_t st = PcdSetResolution(im, PCD_RES_PREVIEW);
    if (st == 0)
        st = PcdSetColorMode(im, PCD_PREVIEW);
    if (st == 0)
        st = PcdMakePreview(im, 0, &pv);
    // The preview has its own handle and is used after the image is closed; it is released
    // separately at the end.
    PcdClose(im);
    if (st != 0)
        return Fail("preview", st);
    const DWORD size = GlobalSize(pv);
    const auto* dib = static_cast<const uint8_t*>(GlobalLock(pv));
    // The bytes not set below stay zero, among them the four reserved ones at offset 6.
    uint8_t head[14] = {'B', 'M'};
    const uint32_t total = 14 + size;
    // BMP numbers are little-endian: the file size goes to offset 2 and the start of the pixels to
    // offset 10. That start is 54, the 14 bytes here plus a 40-byte info header, which leaves no
    // room for a palette; it is stored as 36 00 00 00 in hexadecimal.
    for (int i = 0; i < 4; ++i) {
        head[2 + i] = static_cast<uint8_t>(total >> (8 * i));
        head[10 + i] = static_cast<uint8_t>(54u >> (8 * i));
    }
    FILE* f = std::fopen(argv[3], "wb");
    bool ok =
        f != nullptr && std::fwrite(head, 1, 14, f) == 14 && std::fwrite(dib, 1, size, f) == size;
    // Runs after a failed write as well, so an opened file is closed on each path, and a failing
    // close also counts as an error.
    if (f != nullptr && std::fclose(f) != 0)
        ok = false;
    // `dib` points into the locked block, so unlocking and freeing wait until the last write. They
    // come before the error report so that both outcomes release the preview.
    GlobalUnlock(pv);
    PcdFreePreview(pv);
    if (!ok) {
        std::fprintf(stderr, "pcdtool: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

}  // namespace

// The first argument picks the command, which checks its own argument count. The exit status is 0
// for success, 1 for a failed operation and 2 for wrong usage.
int main(int argc, char** argv) {
    if (argc < 2)
        return Usage();
    const std::string cmd = argv[1];
    if (cmd == "write")
        return Write(argc, argv);
    if (cmd == "info")
        return Info(argc, argv);
    if (cmd == "decode")
        return Decode(argc, argv);
    if (cmd == "preview")
        return Preview(argc, argv);
    return Usage();
}
