// cli.h - qvhost's command line: commands, options and their checks.
//
// Parsing is a pure function of the arguments, so every rule of the command
// line is testable without running a read.
#ifndef QVHOST_CLI_H
#define QVHOST_CLI_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host {

// --resolution max: the largest level the file holds.
constexpr int16_t kLargestLevel = 0;

enum class Command { Help, Version, Open, Preview, About, Info };

// Output file formats.
enum class OutputFormat {
    Tiff,
    Png,
    Pnm,
    Jpeg,
#ifdef _WIN32
    Bmp,  // through the Windows Imaging Component, as are the others there
#endif
};

// ---- output encodings (--compress, --quality, --subsampling) ----
// TIFF strips: none, deflate (the default) or LZW, both with the
// horizontal predictor.
enum class TiffCompression { None, Deflate, Lzw };
// JPEG chroma: full resolution (4:4:4, the default) or halved both ways.
enum class JpegSubsampling { Full444, Half420 };
constexpr int kDefaultJpegQuality = 92;
// ---- end of output encodings ----

// How a Lab image is stored in TIFF: CIE L*a*b* (photometric 8, a* and b*
// as signed bytes, widely read) or ICC L*a*b* (photometric 9, a* and b*
// offset by 128, the module's own bytes).
enum class LabEncoding { CieLab, IccLab };

struct CommandLine {
    Command command = Command::Help;
    std::vector<std::string> files;
    std::string output;     // -o: one output file (one input only), "-" standard output
    std::string directory;  // -d: output folder
    std::optional<int16_t> colorChoice;  // CHOICE_* of zuzezavu/host_block.h
    std::optional<int16_t> resolution;   // 1..5, or kLargestLevel
    std::optional<OutputFormat> format;  // --format, or what the -o name implies
    LabEncoding lab = LabEncoding::CieLab;
    std::optional<int32_t> memory;  // --memory, bytes
    bool ask = false;
    int jobs = 1;
    // ---- the access library's settings ----
    std::optional<int> threads;  // --threads: decoding threads in all, shared by the -j processes
    bool strict = false;         // --strict: refuse damaged levels
    // ---- end of the access library's settings ----
    std::string modulePath;  // --module
    bool quiet = false;      // -q: no progress bar, no status lines
    // ---- outputs that are safe and agree with their names ----
    bool noClobber = false;             // -n: skip outputs that exist
    std::string nameTemplate;           // --name: output names in the folder
    bool formatFromName = false;        // the format is the -o name's
    std::optional<int16_t> nameChoice;  // .pgm (gray) or .ppm (RGB): the mode the name allows
    // ---- end ----
    // ---- output encodings and info ----
    std::optional<TiffCompression> compression;  // --compress
    std::optional<int> quality;                  // --quality, 1..100
    std::optional<JpegSubsampling> subsampling;  // --subsampling
    bool json = false;                           // info --json
    // ---- end of output encodings and info ----
};

struct ParseOutcome {
    bool ok = false;
    CommandLine line;
    std::string error;  // when !ok: what is wrong, one line
};

// Parses argv[1..]; argv[0] is the program's name.
ParseOutcome ParseCommandLine(int argc, const char* const* argv);

// "gray", "rgb", "lab" -> the ReadOptions colour choice (CHOICE_*).
std::optional<int16_t> ParseMode(const std::string& text);
// "base-16", "base-4", "base", "base4", "base16" (any case), the older
// "base/16", "base/4", "base*4", "base*16", "1".."5", or "max"
// (kLargestLevel).
std::optional<int16_t> ParseResolution(const std::string& text);
// Bytes with an optional K, M or G suffix (powers of 1024); 1 to 2^31 - 1.
std::optional<int32_t> ParseBytes(const std::string& text);
// The format that a file name's extension implies (.tif .tiff .png .pgm
// .ppm .pnm .jpg .jpeg; on Windows also .bmp), if any.
std::optional<OutputFormat> FormatFromName(const std::string& name);
// The colour choice a name's extension allows, where it allows one only
// (.pgm gray, .ppm RGB).
std::optional<int16_t> ChoiceFromName(const std::string& name);

// Why the output cannot hold an image of `colorChoice` (Lab in PNG or PNM,
// RGB in .pgm, gray in .ppm), with what to do instead; "" when it can.
std::string NameRefusal(const CommandLine& line, int16_t colorChoice);

// Where an output named `name` goes: the -o file, else `name` in the -d
// folder (the current one without -d).
std::string OutputPath(const CommandLine& line, const std::string& name);

// Names for messages: "gray", "RGB", "Lab"; "BASE/16" ... "BASE*16"
// ("max" for kLargestLevel).
const char* ColorChoiceName(int16_t colorChoice);
const char* ResolutionName(int16_t resolution);
// The --resolution word of a level: "base-16" ... "base16", "max".
const char* ResolutionWord(int16_t resolution);

// The --help text.
std::string UsageText();

}  // namespace host

#endif
