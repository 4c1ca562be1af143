// pcdlib_fuzz - libFuzzer target over the Photo CD access library: open,
// every resolution the file reports, every colour code, rectangle reads and
// the preview.
//
// Input: byte 0 selects the form of the rest.
//   bit 0 clear: the rest is the file itself.
//   bit 0 set:   the rest patches a copy of a complete file made by the
//                writer (all five levels): records of a 24-bit big-endian
//                offset, a length n and n bytes to store there. An offset
//                of 0xF00000 or more counts from the BASE*16 attribute
//                sector. A record with n = 0 cuts the file at its offset.
//   bit 1 set:   a memory limit of 2 MiB, so coded levels are read in
//                bands from a row index instead of whole planes.
//   bit 2 set:   BASE*16 is read too (the slowest level; left out
//                otherwise so that most inputs run fast).
// The target links the library's objects (pcdlib_core, instrumented for
// coverage under the fuzz preset; see fuzz/CMakeLists.txt), not libPCDLIB:
// it opens each input as a memory block through internal.h, and calls the
// Pcd* operations directly. The writer, not instrumented, makes the
// template once.
// The regression test tests/pcdlib/fuzz_corpus_test.cpp runs every file of
// fuzz/corpus/pcdlib through this function with the normal compiler.
#include <cstdint>
#include <cstring>
#include <vector>

#include "internal.h"
#include "pcdlib/pcd_writer.h"
#include "pcdlib/pcdlib.h"

namespace {

const std::vector<uint8_t>& Template() {
    static const std::vector<uint8_t> file = [] {
        pcdw::YccPlanes p;
        p.width = pcdw::kWidth[5];
        p.height = pcdw::kHeight[5];
        p.y.resize(static_cast<size_t>(p.width) * p.height);
        p.c1.resize(p.y.size() / 4);
        p.c2.resize(p.y.size() / 4);
        uint32_t h = 1;
        for (size_t i = 0; i < p.y.size(); ++i) {
            h = h * 1103515245u + 12345u;
            p.y[i] = static_cast<uint8_t>((i % 3072) / 16 + ((h >> 16) & 7));
        }
        for (size_t i = 0; i < p.c1.size(); ++i) {
            p.c1[i] = static_cast<uint8_t>(140 + (i % 1536) / 48);
            p.c2[i] = static_cast<uint8_t>(120 + (i / 1536) / 32);
        }
        pcdw::Encoded enc;
        std::string error;
        pcdw::EncodeYcc(p, pcdw::WriterOptions{}, &enc, &error);
        return enc.file;
    }();
    return file;
}

void Exercise(PcdImage im, bool base16) {
    uint32_t mask = 0;
    uint16_t count = 0;
    PcdGetResolutions(im, &mask, &count);
    uint16_t orientation = 0;
    PcdGetOrientation(im, &orientation);
    uint8_t info[PCD_IMAGE_INFO_SIZE];
    PcdGetImageInfo(im, info);
    PcdResetOption(im, 0);
    std::vector<uint8_t> buf;
    for (int16_t level = 0; level <= 5; ++level) {
        if ((level == PCD_RES_16BASE && !base16) || PcdSetResolution(im, level) != 0)
            continue;
        PcdRect b{};
        PcdGetBounds(im, &b);
        for (int16_t colour : {PCD_RGB, PCD_GRAY, PCD_YCC, PCD_PREVIEW}) {
            PcdSetColorMode(im, colour);
            int32_t rowBytes = 0;
            PcdGetRowBytes(im, static_cast<int16_t>(b.right - b.left), &rowBytes);
            // The whole image once (coded levels: rows at the top, which
            // decodes the level whole), then a small rectangle near the end.
            const bool whole = colour == PCD_RGB;
            PcdRect r = b;
            if (!whole) {
                r = PcdRect{static_cast<int16_t>(b.right / 2), static_cast<int16_t>(b.bottom - 3),
                            static_cast<int16_t>(b.right / 2 + 5), b.bottom};
            } else if (level >= PCD_RES_4BASE) {
                r.bottom = 4;
            }
            const int rows = r.bottom - r.top;
            buf.assign(static_cast<size_t>(rowBytes) * rows, 0);
            PcdReadRect(im, &r, buf.data() + static_cast<size_t>(rows - 1) * rowBytes, -rowBytes);
        }
    }
    PcdSetResolution(im, PCD_RES_PREVIEW);
    PcdPreview pv = 0;
    if (PcdMakePreview(im, 0, &pv) == 0)
        PcdFreePreview(pv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> file;
    if ((mode & 1) == 0) {
        file.assign(data + 1, data + size);
    } else {
        file = Template();
        const size_t base16 =
            static_cast<size_t>((file[0xE03] << 8) | file[0xE04]) * 2048;  // as the writer set it
        size_t i = 1;
        while (i + 4 <= size) {
            size_t offset = (static_cast<size_t>(data[i]) << 16) | (data[i + 1] << 8) | data[i + 2];
            const size_t n = data[i + 3];
            i += 4;
            if (offset >= 0xF00000)
                offset = offset - 0xF00000 + base16;
            if (n == 0) {
                if (offset < file.size())
                    file.resize(offset);
                continue;
            }
            for (size_t k = 0; k < n && i < size; ++k, ++i)
                if (offset + k < file.size())
                    file[offset + k] = data[i];
        }
    }
    // A block of exactly the file's size, so a stray read is caught.
    std::vector<uint8_t> exact(file.begin(), file.end());
    exact.shrink_to_fit();
    PcdSetMemoryLimit((mode & 2) ? 2 * 1024 * 1024 : INT32_MAX);
    PcdImage im = 0;
    if (pcd::OpenMemoryImage(exact.data(), exact.size(), &im) == 0) {
        Exercise(im, (mode & 4) != 0);
        PcdClose(im);
    }
    PcdSetMemoryLimit(INT32_MAX);
    return 0;
}
