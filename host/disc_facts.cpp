// The facts of a Photo CD file's header.
#include "disc_facts.h"

#include <cstdio>
#include <ctime>

#include "input_file.h"
#include "pcdlib/pcdlib.h"

namespace host {
namespace {

// Offsets in the info record (pcdlib.h).
constexpr int kVersion = 0, kRelease = 2, kMagnification = 4, kScanTime = 6, kModTime = 10;
constexpr int kMedium = 14, kProduct = 15, kVendor = 35, kScanner = 55, kFirmware = 71;
constexpr int kFirmwareDate = 75, kSerial = 83, kPixelSize = 103, kWorkstation = 105;
constexpr int kCharSet = 125, kFinisher = 158, kFilmTerm = 218, kRotation = 220;
constexpr int kCopyrightStatus = 223, kCopyrightFile = 224, kSba = 236, kSbaRevision = 237;
constexpr int kSbaCommand = 239, kFileSize = 240;

uint32_t Le16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

// The top byte is widened before its shift, because a byte of 0x80 or more moved up 24 bits does
// not fit the int it promotes to.
uint32_t Le32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

std::optional<int64_t> TimeField(const uint8_t* p) {
    const uint32_t t = Le32(p);
    // All ones stands for no time recorded. Other values are widened from unsigned, so times past
    // 2^31 - 1 seconds stay positive.
    if (t == 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<int64_t>(t);
}

// Two BCD digits, or -1.
int Bcd(uint8_t byte) {
    // Each half of the byte is one decimal digit: 0x25 gives 25, while 0x2A has a low half of 10
    // and gives -1.
    const int high = byte >> 4, low = byte & 15;
    return high > 9 || low > 9 ? -1 : high * 10 + low;
}

// Two BCD bytes, units then hundredths: hundredths, or -1.
int BcdHundredths(const uint8_t* p) {
    // The bytes 0x01 0x50 give 1 * 100 + 50 = 150. A bad digit in either byte rejects the pair.
    const int units = Bcd(p[0]), hundredths = Bcd(p[1]);
    return units < 0 || hundredths < 0 ? -1 : units * 100 + hundredths;
}

std::string Hundredths(int value) {
    char text[16];
    // The two-digit remainder keeps its leading zero: 1205 becomes "12.05". The value must not be
    // negative, which is why FactsFromRecord tests for -1 before calling.
    std::snprintf(text, sizeof text, "%d.%02d", value / 100, value % 100);
    return text;
}

std::string VersionText(const uint8_t* p) {
    return std::to_string(p[0]) + "." + std::to_string(p[1]);
}

// Holds only for 0x80 to 0xFF, which take two bytes in UTF-8: 0xE9 becomes 0xC3 0xA9. CleanText
// appends ASCII itself.
void AppendUtf8(std::string* out, uint8_t latin1) {
    out->push_back(static_cast<char>(0xC0 | (latin1 >> 6)));
    out->push_back(static_cast<char>(0x80 | (latin1 & 0x3F)));
}

std::string Field(const uint8_t* record, int offset, size_t size) {
    return CleanText(record + offset, size);
}

// The level mask of a level count from the record, for callers without
// PcdGetResolutions' answer.
uint32_t MaskUpTo(int highest) {
    uint32_t mask = 0;
    // Bit 0 stays clear because levels count from 1: a highest level of 3 gives 0x0E, and 0 gives
    // an empty mask.
    for (int level = 1; level <= highest; ++level) mask |= 1u << level;
    return mask;
}

}  // namespace

std::string CleanText(const uint8_t* bytes, size_t size) {
    size_t n = 0;
    while (n < size && bytes[n] != 0) ++n;
    while (n > 0 && bytes[n - 1] == ' ') --n;
    // n is now the length before the first zero byte, less trailing blanks. A field of blanks
    // alone leaves n at 0 and returns "".
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (b >= 0x20 && b < 0x7F) {
            out.push_back(static_cast<char>(b));
        } else if (b >= 0xA0) {
            AppendUtf8(&out, b);
        } else {
            // Reached by 0x00 to 0x1F and by 0x7F to 0x9F; the upper part of that range is control
            // codes in ISO 8859-1 too, so it is not turned into UTF-8.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
            out += escaped;
        }
    }
    return out;
}

DiscFacts FactsFromRecord(const uint8_t* r, uint32_t levelMask) {
    DiscFacts f;
    // A mask of zero means the caller has none, and the level count in the record's byte 221
    // stands in for it.
    f.levelMask = levelMask != 0 ? levelMask : MaskUpTo(r[221]);
    f.rotation = r[kRotation] & 3;
    f.fileSize = Le32(r + kFileSize);
    f.formatVersion = VersionText(r + kVersion);
    f.softwareRelease = VersionText(r + kRelease);
    // A magnification of zero is kept as "0.00"; only bad BCD leaves the text empty. The pixel
    // size below differs, since zero counts as not recorded there.
    const int magnification = BcdHundredths(r + kMagnification);
    if (magnification >= 0)
        f.magnification = Hundredths(magnification);
    f.scanTime = TimeField(r + kScanTime);
    f.modificationTime = TimeField(r + kModTime);
    f.medium = r[kMedium];
    f.productType = Field(r, kProduct, 20);
    f.scannerVendor = Field(r, kVendor, 20);
    f.scannerProduct = Field(r, kScanner, 16);
    f.scannerFirmware = Field(r, kFirmware, 4);
    f.scannerFirmwareDate = Field(r, kFirmwareDate, 8);
    f.scannerSerial = Field(r, kSerial, 20);
    const int pixelSize = BcdHundredths(r + kPixelSize);
    if (pixelSize > 0)
        f.pixelSizeHundredths = pixelSize;
    f.workstation = Field(r, kWorkstation, 20);
    f.photofinisherCharSet = r[kCharSet];
    f.photofinisher = Field(r, kFinisher, 60);
    const uint32_t filmTerm = Le16(r + kFilmTerm);
    if (filmTerm != 0 && filmTerm != 0xFFFF)
        f.filmTerm = static_cast<int>(filmTerm);
    // Only the value 1 counts as present. The revision and command are copied either way, so test
    // sceneBalance before using them.
    f.sceneBalance = r[kSba] == 1;
    f.sceneBalanceRevision = static_cast<int>(Le16(r + kSbaRevision));
    f.sceneBalanceCommand = r[kSbaCommand];
    f.copyrightStatus = r[kCopyrightStatus];
    f.copyrightFile = Field(r, kCopyrightFile, 12);
    return f;
}

bool ReadDiscFacts(const std::string& path, DiscFacts* facts, std::string* error) {
    InputFile input;
    *error = input.Open(path);
    if (!error->empty())
        return false;
    PcdImage image = 0;
    uint8_t record[PCD_IMAGE_INFO_SIZE] = {};
    const bool ok = PcdOpen(input.readPath().c_str(), &image) == PCD_OK &&
                    PcdGetImageInfo(image, record) == PCD_OK;
    // The image is closed even when PcdGetImageInfo failed after a successful open. The record is
    // already copied out, so nothing below needs the handle.
    if (image != 0)
        PcdClose(image);
    if (!ok) {
        *error = "the Photo CD access library cannot describe it";
        return false;
    }
    *facts = FactsFromRecord(record, input.levels());
    return true;
}

LevelSize UprightSize(int level, int rotation) {
    // Each level doubles both sides of the one before: level 1 is 192 x 128, level 3 is 768 x 512
    // and level 5 is 3072 x 2048.
    LevelSize size{level, 192 << (level - 1), 128 << (level - 1)};
    // An odd number of quarter turns lays the picture on its side, so level 3 becomes 512 x 768. A
    // half turn keeps the size.
    if (rotation & 1)
        std::swap(size.width, size.height);
    return size;
}

std::vector<LevelSize> LevelsOf(const DiscFacts& facts) {
    std::vector<LevelSize> levels;
    // Levels are added in ascending order, and HighestLevel relies on this when it takes the last
    // one. A mask of 0x0E yields levels 1, 2 and 3.
    for (int level = 1; level <= 5; ++level)
        if (facts.levelMask & (1u << level))
            levels.push_back(UprightSize(level, facts.rotation));
    return levels;
}

int HighestLevel(const DiscFacts& facts) {
    const std::vector<LevelSize> levels = LevelsOf(facts);
    return levels.empty() ? 0 : levels.back().level;
}

std::string MediumName(int medium) {
    static const char* const kNames[] = {"colour negative film",
                                         "colour reversal film",
                                         "colour hard copy",
                                         "thermal hard copy",
                                         "black-and-white negative film",
                                         "black-and-white reversal film",
                                         "black-and-white hard copy",
                                         "internegative",
                                         "synthetic image"};
    // The stored code is the index into the table, so the order of the names matters. The bound
    // follows the table's size when a name is appended.
    if (medium >= 0 && medium < static_cast<int>(sizeof kNames / sizeof kNames[0]))
        return kNames[medium];
    return "unknown medium " + std::to_string(medium);
}

const char* TurnName(int rotation) {
    static const char* const kNames[] = {"as stored", "a quarter turn counter-clockwise",
                                         "half a turn", "a quarter turn clockwise"};
    // The mask keeps the index within the four names, whatever value is passed.
    return kNames[rotation & 3];
}

std::string CopyrightText(const DiscFacts& facts) {
    if (facts.copyrightStatus != 0x01)
        return "";
    if (facts.copyrightFile.empty())
        return "restrictions apply";
    return "restrictions apply, see RIGHTS/" + facts.copyrightFile;
}

std::string PixelSizeText(int hundredths) {
    return Hundredths(hundredths);
}

std::string TimeText(int64_t seconds, const char* dateSeparator, const char* between) {
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc {};
    // The UTC conversion makes the text independent of the machine's time zone.
    gmtime_r(&t, &utc);
    char text[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the additions. Zero seconds with "-" and
    // "T" gives 1970-01-01T00:00:00.
    std::snprintf(text, sizeof text, "%04d%s%02d%s%02d%s%02d:%02d:%02d", utc.tm_year + 1900,
                  dateSeparator, utc.tm_mon + 1, dateSeparator, utc.tm_mday, between, utc.tm_hour,
                  utc.tm_min, utc.tm_sec);
    return text;
}

}  // namespace host
