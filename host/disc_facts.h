// disc_facts.h - what a Photo CD image file says about itself, read
// through the access library's public interface (PcdGetImageInfo,
// PcdGetResolutions, PcdGetOrientation); the pixels stay the module's.
//
// Texts are as stored up to the first zero byte, trailing blanks removed, bytes 0xA0-0xFF taken
// as ISO 8859-1 and written as UTF-8, and control bytes written as \xNN, so
// that every text is safe on a terminal, in JSON and in XMP. A blank text
// is "" and means: not recorded.
#ifndef QVHOST_DISC_FACTS_H
#define QVHOST_DISC_FACTS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// A level's upright size.
struct LevelSize {
    int level = 0;  // 1 BASE/16 ... 5 BASE*16
    int width = 0;
    int height = 0;
};

struct DiscFacts {
    uint32_t levelMask = 0;  // bit n: level n is held
    int rotation = 0;        // the rotation bits: quarter turns counter-clockwise to upright
    int64_t fileSize = 0;
    std::string formatVersion;                // "1.0"
    std::string softwareRelease;              // "1.0"
    std::string magnification;                // "1.00", "" when not BCD
    std::optional<int64_t> scanTime;          // Unix seconds
    std::optional<int64_t> modificationTime;  // Unix seconds
    int medium = 0;                           // the stored code
    std::string productType;
    std::string scannerVendor;
    std::string scannerProduct;
    std::string scannerFirmware;
    std::string scannerFirmwareDate;
    std::string scannerSerial;
    // Hundredths of a micrometre at BASE*16; none when 0 or not BCD.
    std::optional<int> pixelSizeHundredths;
    std::string workstation;
    int photofinisherCharSet = 0;
    std::string photofinisher;
    std::optional<int> filmTerm;  // none when 0 or 0xFFFF
    bool sceneBalance = false;    // "SBA" data present
    int sceneBalanceRevision = 0;
    int sceneBalanceCommand = 0;
    int copyrightStatus = 0xFF;  // 0x01 restrictions apply, 0xFF not specified
    std::string copyrightFile;   // in the disc's RIGHTS folder
};

// The facts of an info record (PCD_IMAGE_INFO_SIZE bytes) and a level mask
// as PcdGetResolutions gives it.
DiscFacts FactsFromRecord(const uint8_t* record, uint32_t levelMask);

// Reads the facts of the file at `path`, checked as every input is
// (input_file.h: a regular file holding the signature, so that a FIFO never
// blocks). False with `error` saying why.
bool ReadDiscFacts(const std::string& path, DiscFacts* facts, std::string* error);

// A stored text made safe (see above); blanks at the end removed.
std::string CleanText(const uint8_t* bytes, size_t size);

// The levels held, lowest first, with their upright sizes.
std::vector<LevelSize> LevelsOf(const DiscFacts& facts);
// The highest level held (0 when none).
int HighestLevel(const DiscFacts& facts);
// The upright size of `level` for the facts' rotation.
LevelSize UprightSize(int level, int rotation);

// "colour reversal film", ...; "unknown medium N" for other codes.
std::string MediumName(int medium);
// How the stored picture is turned to be upright: "as stored", "a quarter
// turn counter-clockwise", "half a turn", "a quarter turn clockwise".
const char* TurnName(int rotation);
// The copyright as a sentence: "restrictions apply, see RIGHTS/NAME",
// "restrictions apply", or "" when not specified.
std::string CopyrightText(const DiscFacts& facts);
// The pixel size in micrometres with two decimals ("12.00").
std::string PixelSizeText(int hundredths);

// A Unix time in UTC as "YYYY-MM-DD HH:MM:SS" with the separators given
// (date, between, time): ("-", " ", ":") for people, ("-", "T", ":") for
// ISO 8601 and XMP, (":", " ", ":") for Exif.
std::string TimeText(int64_t seconds, const char* dateSeparator, const char* between);

}  // namespace host

#endif
