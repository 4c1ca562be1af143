// pcdlib_fuzz - libFuzzer target over the Photo CD access library: open,
// the image's settings, one small rectangle of one resolution read twice,
// the preview. Each run does little: a template file is patched in place
// and put back after, and coded levels are read by few inputs.
//
// Input: byte 0 the mode, byte 1 the read, byte 2 the control, the rest
// the body. Inputs over kMaxInput bytes are passed over.
//   mode bit 0 clear: the body is the file itself.
//   mode bit 0 set:   the body patches a complete file made by the writer
//                     once (the template): records of a 24-bit big-endian
//                     offset, a length n and n bytes to store there (bytes
//                     past the file's length are dropped). An offset of
//                     0xF00000 or more counts from the BASE*16 attribute
//                     sector. A record with n = 0 sets the file's length
//                     to its offset: shorter cuts the file, longer extends
//                     it with zero bytes.
//                     Trailing bytes too few for a record are ignored.
//   mode bit 1:       the template with complete 8-bit code tables (its
//                     flat areas are runs of 0xFF bytes), else fitted ones.
//   mode bit 2:       no memory limit: coded levels are decoded whole;
//                     else 2 MiB, and they are read in bands from a row
//                     index.
//   mode bit 3:       the file is opened by name (a memory file), not as a
//                     memory block (for one input in kByNameShare); an
//                     empty file by the name of a folder.
//   mode bit 4:       an abort procedure that asks to stop on call k + 1
//                     (k: control bits 0-3); bit 5: a progress procedure.
//   mode bit 6:       the preview too (for one input in kPreviewShare).
//   read bits 0-2:    the resolution code (6 and 7: BASE); bits 3-4 the
//                     colour code (RGB, GRAY, YCC, PREVIEW); bits 5-7 where
//                     the rectangle lies, in eighths of the height.
//   control bits 4-5: the library's threads for a coded level (1, 1, 1,
//                     4); bit 6: strict
//                     (damaged rows refused); bit 7: pixels 4 bytes apart.
// A read of a coded level walks the level's whole stream (and decodes the
// level below it): one input in kDeepShare[level] (by a hash of the whole
// input) reads BASE*4 or BASE*16 as asked, the others read BASE/16 instead,
// unless the file ends soon after the BASE*4 stream starts.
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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PCDFUZZ_ASAN 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define PCDFUZZ_ASAN 1
#endif
#ifdef PCDFUZZ_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint8_t kPatch = 1;
constexpr uint8_t kCompleteTables = 2;
constexpr uint8_t kWholePlanes = 4;
constexpr uint8_t kByName = 8;
constexpr uint8_t kAbort = 16;
constexpr uint8_t kProgress = 32;
constexpr uint8_t kPreview = 64;
constexpr uint8_t kAbortAfter = 15;
constexpr int kThreadsShift = 4;
constexpr uint8_t kStrict = 64;
constexpr uint8_t kSpreadPixels = 128;
constexpr size_t kHeader = 3;
constexpr size_t kMaxInput = 64 * 1024;
constexpr int32_t kBandedLimit = 2 * 1024 * 1024;
constexpr size_t kFromBase16 = 0xF00000;
constexpr size_t kSector = 2048;
// Where the BASE*4 stream starts, and how much of it a file may hold for
// any input to read it: the walk stops where the file ends.
constexpr size_t kBase4Data = 389 * kSector;
constexpr size_t kShortStream = 16 * 1024;
constexpr uint32_t kDeepShare[6] = {1, 1, 1, 1, 64, 256};
// The preview converts a whole BASE/16 image: one input in kPreviewShare
// of those that ask for it.
constexpr uint32_t kPreviewShare = 8;
// A memory file is brought up to date for each input opened by name (up
// to the whole template after a cut): one input in kByNameShare of those
// that ask for it.
constexpr uint32_t kByNameShare = 8;

void Poison(const uint8_t* p, size_t n) {
#ifdef PCDFUZZ_ASAN
    ASAN_POISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}
void Unpoison(const uint8_t* p, size_t n) {
#ifdef PCDFUZZ_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, n);
#else
    (void)p;
    (void)n;
#endif
}

uint32_t Fnv1a(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

bool WriteAll(int fd, const uint8_t* data, size_t bytes, size_t at) {
    while (bytes > 0) {
        const ssize_t n = pwrite(fd, data, bytes, static_cast<off_t>(at));
        if (n <= 0)
            return false;
        data += n;
        at += static_cast<size_t>(n);
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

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

// A template and the file a run patches from it, in place: a run costs
// what it changes, not the file's size. Past the file's length the block
// is poisoned for the run, so a stray read is caught as in a block of
// exactly the file's size.
class Workbench {
public:
    explicit Workbench(std::vector<uint8_t> pristine) : pristine_(std::move(pristine)) {
        base16_ = static_cast<size_t>((pristine_[0xE03] << 8) | pristine_[0xE04]) * kSector;
        const size_t farthest = 0xFFFFFF > base16_ + 0xFFFFF ? 0xFFFFFF : base16_ + 0xFFFFF;
        work_.assign(farthest > pristine_.size() ? farthest : pristine_.size(), 0);
        std::memcpy(work_.data(), pristine_.data(), pristine_.size());
        size_ = pristine_.size();
    }

    // Applies the records of `body` (see the input format above).
    void Apply(const uint8_t* body, size_t size) {
        size_t i = 0;
        while (i + 4 <= size) {
            size_t offset = (static_cast<size_t>(body[i]) << 16) | (body[i + 1] << 8) | body[i + 2];
            const size_t n = body[i + 3];
            i += 4;
            if (offset >= kFromBase16)
                offset = offset - kFromBase16 + base16_;
            if (n == 0) {
                SetLength(offset < work_.size() ? offset : work_.size());
                continue;
            }
            const size_t end = offset + n < size_ ? offset + n : size_;
            if (offset < end) {
                std::memcpy(work_.data() + offset, body + i,
                            end - offset < size - i ? end - offset : size - i);
                dirty_.push_back({offset, end});
            }
            i += n < size - i ? n : size - i;
        }
        Poison(work_.data() + size_, work_.size() - size_);
    }
    const uint8_t* data() const { return work_.data(); }
    size_t size() const { return size_; }

    // A memory file holding the patched file; -1 when none can be made.
    // The memory file is brought up to date here, not put back after a
    // run: a cut costs only what a later file needs again.
    int Descriptor() {
        if (fd_ < 0) {
            fd_ = memfd_create("pcdlib_fuzz", MFD_CLOEXEC);
            fdSize_ = 0;
            fdDirty_.clear();
        }
        if (fd_ < 0 || !UpdateDescriptor()) {
            Close();
            return -1;
        }
        return fd_;
    }

    // The template again in the block.
    void Restore() {
        Unpoison(work_.data() + size_, work_.size() - size_);
        const size_t t = pristine_.size();
        for (const Range& r : dirty_) {
            const size_t mid = r.to < t ? r.to : (r.from > t ? r.from : t);
            if (r.from < mid)
                std::memcpy(work_.data() + r.from, pristine_.data() + r.from, mid - r.from);
            if (mid < r.to)
                std::memset(work_.data() + mid, 0, r.to - mid);
        }
        dirty_.clear();
        size_ = t;
    }

private:
    struct Range {
        size_t from, to;
    };
    // Cuts the file, or extends it with zero bytes.
    void SetLength(size_t length) {
        if (length > size_) {
            std::memset(work_.data() + size_, 0, length - size_);
            dirty_.push_back({size_, length});
        }
        size_ = length;
    }
    // Writes bytes [from, to) of `src` clipped to `limit`.
    bool WriteRange(const uint8_t* src, size_t from, size_t to, size_t limit) {
        to = to < limit ? to : limit;
        return from >= to || WriteAll(fd_, src + from, to - from, from);
    }
    // The memory file back to the template where it differs (past the
    // template's end by cutting it there), then to this run's file.
    bool UpdateDescriptor() {
        const size_t t = pristine_.size();
        if (fdSize_ > t) {
            if (ftruncate(fd_, static_cast<off_t>(t)) != 0)
                return false;
            fdSize_ = t;
        }
        for (const Range& r : fdDirty_)
            if (!WriteRange(pristine_.data(), r.from, r.to, fdSize_))
                return false;
        if (!WriteRange(pristine_.data(), fdSize_, size_, t) ||
            ftruncate(fd_, static_cast<off_t>(size_)) != 0)
            return false;
        fdSize_ = size_;
        fdDirty_ = dirty_;
        for (const Range& r : dirty_)
            if (!WriteRange(work_.data(), r.from, r.to, size_))
                return false;
        return true;
    }
    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
    }

    std::vector<uint8_t> pristine_;
    std::vector<uint8_t> work_;
    size_t base16_ = 0;
    size_t size_ = 0;
    std::vector<Range> dirty_;
    int fd_ = -1;
    size_t fdSize_ = 0;           // the memory file's length
    std::vector<Range> fdDirty_;  // where it may differ from the template
};

Workbench& Bench(bool completeTables) {
    static std::array<Workbench, 2>* benches = [] {
        std::array<std::vector<uint8_t>, 2> files = MakeTemplates();
        return new std::array<Workbench, 2>{Workbench(std::move(files[0])),
                                            Workbench(std::move(files[1]))};
    }();
    return (*benches)[completeTables ? 1 : 0];
}

// A memory file holding `size` bytes of `data`, made once and rewritten.
int RawDescriptor(const uint8_t* data, size_t size) {
    static int fd = memfd_create("pcdlib_fuzz_raw", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0 || !WriteAll(fd, data, size, 0))
        return -1;
    return fd;
}

// Opens the file in memory file `fd` by its /proc name; an empty one by
// the name of a folder.
int16_t OpenByName(int fd, size_t size, PcdImage* im) {
    if (fd < 0)
        return PCD_ERR_OPEN;
    const std::string name = size == 0 ? "/proc/self" : "/proc/self/fd/" + std::to_string(fd);
    return PcdOpen(name.c_str(), im);
}

struct Calls {
    int aborts = 0;
    int abortAfter = 0;
    int progress = 0;
};

int16_t AbortAfter(void* data) {
    Calls* c = static_cast<Calls*>(data);
    return ++c->aborts > c->abortAfter ? 1 : 0;
}
void CountProgress(int16_t, int16_t, void* data) {
    ++static_cast<Calls*>(data)->progress;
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

// The resolution an input reads: coded levels only for its share of
// inputs, or when the file holds little of the BASE*4 stream.
int16_t LevelToRead(uint8_t read, uint32_t hash, size_t fileSize) {
    const int16_t asked = static_cast<int16_t>((read & 7) <= 5 ? read & 7 : PCD_RES_BASE);
    if (asked == PCD_RES_4BASE && fileSize <= kBase4Data + kShortStream)
        return asked;
    if (hash % kDeepShare[asked] == 0)
        return asked;
    return PCD_RES_BASE16TH;
}

void Exercise(PcdImage im, const uint8_t* head, int16_t level, uint32_t hash) {
    const uint8_t mode = head[0], read = head[1], control = head[2];
    uint32_t mask = 0;
    uint16_t count = 0;
    PcdGetResolutions(im, &mask, &count);
    uint16_t orientation = 0;
    PcdGetOrientation(im, &orientation);
    uint8_t info[PCD_IMAGE_INFO_SIZE];
    PcdGetImageInfo(im, info);
    Calls calls;
    calls.abortAfter = control & kAbortAfter;
    if (mode & kAbort)
        PcdSetAbortProc(im, AbortAfter, &calls);
    if (mode & kProgress)
        PcdSetProgressProc(im, CountProgress, &calls);
    if (control & kSpreadPixels)
        PcdSetOutputLayout(im, 1, 4);
    static const int16_t kColours[4] = {PCD_RGB, PCD_GRAY, PCD_YCC, PCD_PREVIEW};
    if (PcdSetResolution(im, level) == 0 && PcdSetColorMode(im, kColours[(read >> 3) & 3]) == 0) {
        PcdRect b{};
        PcdGetBounds(im, &b);
        // Twice: the second read is served by what the first kept.
        ReadRect(im, SmallRect(b, read >> 5));
        ReadRect(im, SmallRect(b, 7 - (read >> 5)));
        uint16_t damaged = 0;
        PcdGetDamage(im, level, &damaged);
    }
    if ((mode & kPreview) && hash % kPreviewShare == 0) {
        PcdSetResolution(im, PCD_RES_PREVIEW);
        PcdPreview pv = 0;
        if (PcdMakePreview(im, 0, &pv) == 0)
            PcdFreePreview(pv);
    }
}

// Opens the file of the input and exercises it with the library's
// settings the input asks for; by name from memory file `fd` when
// `byName`.
void Run(const uint8_t* data, uint32_t hash, const uint8_t* file, size_t fileSize, bool byName,
         int fd) {
    const uint8_t mode = data[0], control = data[2];
    const int16_t level = LevelToRead(data[1], hash, fileSize);
    // Threads decode coded levels side by side; elsewhere they only wake
    // for the few rows of a small rectangle.
    static const int16_t kThreads[4] = {1, 1, 1, 4};
    PcdSetThreads(level >= PCD_RES_4BASE ? kThreads[(control >> kThreadsShift) & 3] : 1);
    PcdSetStrict((control & kStrict) ? 1 : 0);
    PcdSetMemoryLimit((mode & kWholePlanes) ? INT32_MAX : kBandedLimit);
    PcdImage im = 0;
    const int16_t st =
        byName ? OpenByName(fd, fileSize, &im) : pcd::OpenMemoryImage(file, fileSize, &im);
    if (st == 0) {
        Exercise(im, data, level, hash);
        PcdClose(im);
    }
    PcdSetMemoryLimit(INT32_MAX);
    PcdSetStrict(0);
    PcdSetThreads(1);
}

}  // namespace

namespace pcdfuzz {

std::vector<uint8_t> PatchedFile(const uint8_t* input, size_t size) {
    if (size < kHeader)
        return {};
    if ((input[0] & kPatch) == 0)
        return std::vector<uint8_t>(input + kHeader, input + size);
    Workbench& bench = Bench((input[0] & kCompleteTables) != 0);
    bench.Apply(input + kHeader, size - kHeader);
    std::vector<uint8_t> file(bench.data(), bench.data() + bench.size());
    bench.Restore();
    return file;
}

}  // namespace pcdfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader || size > kMaxInput)
        return 0;
    const uint8_t mode = data[0];
    const uint8_t* body = data + kHeader;
    const size_t bodySize = size - kHeader;
    const uint32_t hash = Fnv1a(data, size);
    const bool byName = (mode & kByName) != 0 && hash % kByNameShare == 0;
    if ((mode & kPatch) == 0) {
        // A block of exactly the file's size, so a stray read is caught.
        const std::vector<uint8_t> file(body, body + bodySize);
        const int fd = byName ? RawDescriptor(file.data(), file.size()) : -1;
        Run(data, hash, file.data(), file.size(), byName, fd);
        return 0;
    }
    Workbench& bench = Bench((mode & kCompleteTables) != 0);
    bench.Apply(body, bodySize);
    const int fd = byName ? bench.Descriptor() : -1;
    Run(data, hash, bench.data(), bench.size(), byName, fd);
    bench.Restore();
    return 0;
}
