// pcdlib_fuzz - libFuzzer target over the Photo CD access library: open,
// the image's settings, one small rectangle of one resolution read twice,
// the preview. Each run decodes little: the rows that rectangle needs.
//
// Input: byte 0 the mode, byte 1 the read, the rest the body.
//   mode bit 0 clear: the body is the file itself.
//   mode bit 0 set:   the body patches a copy of a complete file made by the
//                     writer once (PatchedFile): records of a 24-bit
//                     big-endian offset, a length n and n bytes to store
//                     there. An offset of 0xF00000 or more counts from the
//                     BASE*16 attribute sector. A record with n = 0 cuts
//                     the file at its offset.
//   mode bit 1:       the template with complete 8-bit code tables (its
//                     flat areas are runs of 0xFF bytes), else fitted ones.
//   mode bit 2:       no memory limit: coded levels are decoded whole;
//                     else 2 MiB, and they are read in bands from a row
//                     index (the common case here: it decodes least).
//   mode bit 3:       the file is opened by name (a memory file), not as a
//                     memory block.
//   mode bit 4:       an abort procedure that asks to stop on its second
//                     call; bit 5: a progress procedure.
//   mode bit 6:       the preview too.
//   read bits 0-2:    the resolution code (6 and 7: BASE); bits 3-4 the
//                     colour code (RGB, GRAY, YCC, PREVIEW); bits 5-7 where
//                     the rectangle lies, in eighths of the height.
// The target links the library's objects (pcdlib_core, instrumented for
// coverage under the fuzz preset; see fuzz/CMakeLists.txt), not libPCDLIB,
// and calls the Pcd* operations directly. The writer, not instrumented,
// makes the templates once.
// The regression test tests/pcdlib/fuzz_corpus_test.cpp runs every file of
// fuzz/corpus/pcdlib through this function with the normal compiler.
#include "pcdlib_fuzz.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "pcdlib/pcd_writer.h"
#include "pcdlib/pcdlib.h"

namespace {

constexpr uint8_t kPatch = 1;
constexpr uint8_t kCompleteTables = 2;
constexpr uint8_t kWholePlanes = 4;
constexpr uint8_t kByName = 8;
constexpr uint8_t kAbort = 16;
constexpr uint8_t kProgress = 32;
constexpr uint8_t kPreview = 64;
constexpr int32_t kBandedLimit = 2 * 1024 * 1024;
constexpr size_t kFromBase16 = 0xF00000;

// A mostly flat picture, so that each coded row costs little, with a
// textured block (long codes, both halves of the pair table) and a
// chroma ramp.
pcdw::YccPlanes TemplatePlanes() {
    pcdw::YccPlanes p;
    p.width = pcdw::kWidth[5];
    p.height = pcdw::kHeight[5];
    p.y.assign(static_cast<size_t>(p.width) * p.height, 100);
    p.c1.assign(p.y.size() / 4, 156);
    p.c2.assign(p.y.size() / 4, 137);
    uint32_t h = 1;
    for (int y = 1024; y < 1280; ++y) {
        for (int x = 1024; x < 1280; ++x) {
            h = h * 1103515245u + 12345u;
            p.y[static_cast<size_t>(y) * p.width + x] = static_cast<uint8_t>(40 + ((h >> 16) & 63));
        }
    }
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < p.width / 2; ++x)
            p.c1[static_cast<size_t>(y) * (p.width / 2) + x] = static_cast<uint8_t>(120 + x / 24);
    return p;
}

// The two templates: fitted code tables, complete 8-bit ones.
std::array<std::vector<uint8_t>, 2> MakeTemplates() {
    const pcdw::YccPlanes planes = TemplatePlanes();
    pcdw::WriterOptions opt;
    pcdw::Encoded fitted, complete;
    std::string error;
    pcdw::EncodeYcc(planes, opt, &fitted, &error);
    opt.layout.tables = pcdw::TableShape::kComplete8Bit;
    pcdw::EncodeYcc(planes, opt, &complete, &error);
    return {std::move(fitted.file), std::move(complete.file)};
}

const std::vector<uint8_t>& Template(bool completeTables) {
    static const std::array<std::vector<uint8_t>, 2> files = MakeTemplates();
    return files[completeTables ? 1 : 0];
}

void Patch(const uint8_t* body, size_t size, std::vector<uint8_t>* file) {
    const size_t base16 =
        static_cast<size_t>(((*file)[0xE03] << 8) | (*file)[0xE04]) * 2048;  // as written
    size_t i = 0;
    while (i + 4 <= size) {
        size_t offset = (static_cast<size_t>(body[i]) << 16) | (body[i + 1] << 8) | body[i + 2];
        const size_t n = body[i + 3];
        i += 4;
        if (offset >= kFromBase16)
            offset = offset - kFromBase16 + base16;
        if (n == 0) {
            if (offset < file->size())
                file->resize(offset);
            continue;
        }
        for (size_t k = 0; k < n && i < size; ++k, ++i)
            if (offset + k < file->size())
                (*file)[offset + k] = body[i];
    }
}

// Opens `file` as a memory file by its /proc name; the descriptor is
// closed after the open (the library keeps its own).
int16_t OpenByName(const std::vector<uint8_t>& file, PcdImage* im) {
    const int fd = memfd_create("pcdlib_fuzz", 0);
    if (fd < 0)
        return PCD_ERR_OPEN;
    size_t done = 0;
    while (done < file.size()) {
        const ssize_t n = write(fd, file.data() + done, file.size() - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    const int16_t st = PcdOpen(name.c_str(), im);
    close(fd);
    return st;
}

int16_t AbortOnSecondCall(void* data) {
    return ++*static_cast<int*>(data) >= 2 ? 1 : 0;
}
void CountProgress(int16_t, int16_t, void* data) {
    ++*static_cast<int*>(data);
}

// A rectangle of at most 5 x 3 pixels whose top is `eighth` eighths down.
PcdRect SmallRect(const PcdRect& b, int eighth) {
    const int top = b.top + (b.bottom - b.top) * eighth / 8;
    const int left = b.left + (b.right - b.left) / 3;
    return PcdRect{static_cast<int16_t>(left), static_cast<int16_t>(top),
                   static_cast<int16_t>(left + 5 < b.right ? left + 5 : b.right),
                   static_cast<int16_t>(top + 3 < b.bottom ? top + 3 : b.bottom)};
}

void ReadRect(PcdImage im, PcdRect r) {
    if (r.bottom <= r.top || r.right <= r.left)
        return;
    int32_t rowBytes = 0;
    if (PcdGetRowBytes(im, static_cast<int16_t>(r.right - r.left), &rowBytes) != 0)
        return;
    const int rows = r.bottom - r.top;
    std::vector<uint8_t> buf(static_cast<size_t>(rowBytes) * rows);
    PcdReadRect(im, &r, buf.data() + static_cast<size_t>(rows - 1) * rowBytes, -rowBytes);
}

void Exercise(PcdImage im, uint8_t mode, uint8_t read) {
    uint32_t mask = 0;
    uint16_t count = 0;
    PcdGetResolutions(im, &mask, &count);
    uint16_t orientation = 0;
    PcdGetOrientation(im, &orientation);
    uint8_t info[PCD_IMAGE_INFO_SIZE];
    PcdGetImageInfo(im, info);
    int aborts = 0, progress = 0;
    if (mode & kAbort)
        PcdSetAbortProc(im, AbortOnSecondCall, &aborts);
    if (mode & kProgress)
        PcdSetProgressProc(im, CountProgress, &progress);
    const int16_t level = (read & 7) <= 5 ? static_cast<int16_t>(read & 7) : PCD_RES_BASE;
    static const int16_t kColours[4] = {PCD_RGB, PCD_GRAY, PCD_YCC, PCD_PREVIEW};
    if (PcdSetResolution(im, level) == 0 && PcdSetColorMode(im, kColours[(read >> 3) & 3]) == 0) {
        PcdRect b{};
        PcdGetBounds(im, &b);
        // Twice: the second read is served by what the first kept.
        ReadRect(im, SmallRect(b, read >> 5));
        ReadRect(im, SmallRect(b, 7 - (read >> 5)));
    }
    if (mode & kPreview) {
        PcdSetResolution(im, PCD_RES_PREVIEW);
        PcdPreview pv = 0;
        if (PcdMakePreview(im, 0, &pv) == 0)
            PcdFreePreview(pv);
    }
}

}  // namespace

namespace pcdfuzz {

std::vector<uint8_t> PatchedFile(uint8_t mode, const uint8_t* body, size_t size) {
    if ((mode & kPatch) == 0)
        return std::vector<uint8_t>(body, body + size);
    std::vector<uint8_t> file = Template((mode & kCompleteTables) != 0);
    Patch(body, size, &file);
    file.shrink_to_fit();  // a cut file in a block of its size
    return file;
}

}  // namespace pcdfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    // A block of exactly the file's size, so a stray read is caught.
    const std::vector<uint8_t> file = pcdfuzz::PatchedFile(mode, data + 2, size - 2);
    PcdSetMemoryLimit((mode & kWholePlanes) ? INT32_MAX : kBandedLimit);
    PcdImage im = 0;
    const int16_t st = (mode & kByName) ? OpenByName(file, &im)
                                        : pcd::OpenMemoryImage(file.data(), file.size(), &im);
    if (st == 0) {
        Exercise(im, mode, data[1]);
        PcdClose(im);
    }
    PcdSetMemoryLimit(INT32_MAX);
    return 0;
}
