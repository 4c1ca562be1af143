// Input files: their checks, levels and damage.
#include "input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "cli.h"
#include "pcdlib/pcdlib.h"

namespace host {
namespace {

// The IMAGE PAC signature.
constexpr char kSignature[] = "PCD_IPI";

// Rows read at once when a level is read back: about 1 MB at BASE*16.
constexpr int kRowsPerBand = 96;

#ifndef _WIN32
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a plain file";
}

std::string NotRegular(mode_t mode) {
    return std::string("not a regular file (") + KindOf(mode) + ")";
}

std::string OpenFailure() {
    if (errno == ENOENT)
        return "no such file";
    if (errno == EACCES)
        return "unreadable: permission denied";
    return std::strerror(errno);
}
#endif

// An open image of the library, closed at the end of the scope.
class LibraryImage {
public:
    explicit LibraryImage(const std::string& path) { status_ = PcdOpen(path.c_str(), &image_); }
    ~LibraryImage() {
        if (image_ != 0)
            PcdClose(image_);
    }
    LibraryImage(const LibraryImage&) = delete;
    LibraryImage& operator=(const LibraryImage&) = delete;
    int16_t status() const { return status_; }
    PcdImage get() const { return image_; }

private:
    PcdImage image_ = 0;
    int16_t status_ = PCD_OK;
};

// Reads the whole of one level in bands of rows; the library's status.
int16_t ReadLevel(PcdImage image, int16_t level) {
    int16_t status = PcdSetResolution(image, level);
    if (status == PCD_OK)
        status = PcdSetColorMode(image, PCD_YCC);
    PcdRect bounds{};
    int32_t rowBytes = 0;
    if (status == PCD_OK)
        status = PcdGetBounds(image, &bounds);
    if (status == PCD_OK)
        status = PcdGetRowBytes(image, static_cast<int16_t>(bounds.right), &rowBytes);
    if (status != PCD_OK)
        return status;
    std::vector<uint8_t> band(static_cast<size_t>(rowBytes) * kRowsPerBand);
    for (int16_t top = 0; top < bounds.bottom && status == PCD_OK; top += kRowsPerBand) {
        const int16_t bottom =
            static_cast<int16_t>(std::min<int>(top + kRowsPerBand, bounds.bottom));
        const PcdRect rect{0, top, bounds.right, bottom};
        status =
            PcdReadRect(image, &rect,
                        band.data() + static_cast<size_t>(bottom - top - 1) * rowBytes, -rowBytes);
    }
    return status;
}

// The levels below `level` that the file holds.
uint32_t Below(uint32_t levels, int level) {
    return levels & ((1u << level) - 1);
}

std::string Damage(int16_t status, int level, uint32_t levels) {
    if (status == PCD_ERR_MEMORY)
        return "out of memory";
    std::string what = status == PCD_ERR_TRUNCATED
                           ? std::string("the file is truncated in ") + ResolutionName(level)
                           : std::string("the ") + ResolutionName(level) + " data are damaged";
    const uint32_t intact = Below(levels, level);
    if (intact == 0)
        return what;
    int largest = 1;
    while ((intact >> (largest + 1)) != 0) ++largest;
    return what + "; " + LevelList(intact) + (intact & (intact - 1) ? " are" : " is") +
           " intact (--resolution " + ResolutionWord(static_cast<int16_t>(largest)) +
           " reads the largest)";
}

}  // namespace

std::string SignatureRefusal(int64_t size, const char* signature) {
    if (size < kSignatureOffset + static_cast<int64_t>(kSignatureBytes))
        return "too short to be a Photo CD image (" + std::to_string(size) + " bytes)";
    if (std::memcmp(signature, kSignature, kSignatureBytes) != 0)
        return "not a Photo CD image (no IMAGE PAC signature)";
    return "";
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        close(fd_);
}

std::string InputFile::Open(const std::string& path) {
    std::string error = ReadAsRegularFile(path);
    if (error.empty())
        error = AskTheLibrary();
    return error;
}

// Windows checks the file its own way (win32/input_file_win32.cpp).
#ifndef _WIN32
// Checks the type before opening (a FIFO would block the open), then the
// size and the signature through the open file.
std::string InputFile::ReadAsRegularFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return OpenFailure();
    if (!S_ISREG(st.st_mode))
        return NotRegular(st.st_mode);
    fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        return OpenFailure();
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
        return NotRegular(st.st_mode);
    identity_ = FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    char signature[kSignatureBytes] = {};
    const bool readable = st.st_size < kSignatureOffset + static_cast<off_t>(kSignatureBytes) ||
                          pread(fd_, signature, kSignatureBytes, kSignatureOffset) ==
                              static_cast<ssize_t>(kSignatureBytes);
    if (!readable)
        return std::string("unreadable: ") + std::strerror(errno);
    const std::string refusal = SignatureRefusal(st.st_size, signature);
    if (!refusal.empty())
        return refusal;
    // The open file by a name of its own, where /proc gives one.
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(fd_);
    readPath_ = IdentityOf(byDescriptor) == identity_ ? byDescriptor : path;
    return "";
}
#endif

std::string InputFile::AskTheLibrary() {
    const LibraryImage image(readPath_);
    switch (image.status()) {
        case PCD_OK:
            break;
        case PCD_ERR_TRUNCATED:
            return "the file is truncated: not even BASE/16 is complete";
        case PCD_ERR_MEMORY:
            return "out of memory";
        case PCD_ERR_FORMAT:
            return "not a Photo CD image";
        default:
            return std::string("the access library cannot open it (status ") +
                   std::to_string(image.status()) + ")";
    }
    uint16_t count = 0;
    if (PcdGetResolutions(image.get(), &levels_, &count) != PCD_OK || levels_ == 0)
        return "the access library finds no image in it";
    return "";
}

std::optional<int16_t> InputFile::ChooseLevel(int16_t asked, std::string* error) const {
    if (asked == kLargestLevel) {
        int16_t largest = 5;
        while (largest > 1 && (levels_ & (1u << largest)) == 0) --largest;
        return largest;
    }
    if (asked >= 1 && asked <= 5 && (levels_ & (1u << asked)) != 0)
        return asked;
    *error = std::string("the file has no ") + ResolutionName(asked) + " image; it holds " +
             LevelList(levels_) + " (--resolution max reads the largest)";
    return std::nullopt;
}

std::string InputFile::Diagnose() const {
    const LibraryImage image(readPath_);
    if (image.status() != PCD_OK)
        return "";
    // Keep no planes between reads: a level read back in bands needs only
    // the one below.
    PcdSetMemoryLimit(0);
    for (int16_t level = 1; level <= 5; ++level) {
        if ((levels_ & (1u << level)) == 0)
            continue;
        const int16_t status = ReadLevel(image.get(), level);
        if (status != PCD_OK)
            return Damage(status, level, levels_);
    }
    return "";
}

std::string LevelList(uint32_t levels) {
    std::string list;
    for (int16_t level = 1; level <= 5; ++level) {
        if ((levels & (1u << level)) == 0)
            continue;
        if (!list.empty())
            list += ", ";
        list += ResolutionName(level);
    }
    return list;
}

}  // namespace host
