// The command line of qvhost.
#include "cli.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "paths.h"
#include "zuzezavu/host_block.h"

namespace host {
namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Options that take a value, with the commands that accept them.
struct OptionRule {
    const char* longName;
    char shortName;  // 0 = none
    bool takesValue;
    bool open, preview, about;
};

constexpr OptionRule kOptions[] = {
    {"output", 'o', true, true, true, false},
    {"directory", 'd', true, true, true, false},
    {"mode", 0, true, true, false, false},
    {"resolution", 0, true, true, false, false},
    {"format", 0, true, true, true, false},
    {"lab", 0, true, true, false, false},
    {"memory", 0, true, true, false, false},
    {"ask", 0, false, true, false, false},
    {"jobs", 'j', true, true, false, false},
    {"threads", 0, true, true, false, false},
    {"strict", 0, false, true, false, false},
    {"module", 0, true, true, true, true},
    {"quiet", 'q', false, true, true, false},
    // ---- outputs that are safe and agree with their names ----
    {"no-clobber", 'n', false, true, true, false},
    {"name", 0, true, true, false, false},
    // ---- end ----
    // ---- output encodings; info takes --json alone ----
    {"compress", 0, true, true, false, false},
    {"quality", 0, true, true, false, false},
    {"subsampling", 0, true, true, false, false},
    {"json", 0, false, false, false, false},
    // ---- end of output encodings ----
};

const OptionRule* FindLong(const std::string& name) {
    for (const OptionRule& r : kOptions)
        if (name == r.longName)
            return &r;
    return nullptr;
}

const OptionRule* FindShort(char c) {
    for (const OptionRule& r : kOptions)
        if (r.shortName != 0 && r.shortName == c)
            return &r;
    return nullptr;
}

bool Accepts(const OptionRule& rule, Command command) {
    switch (command) {
        case Command::Open:
            return rule.open;
        case Command::Preview:
            return rule.preview;
        case Command::About:
            return rule.about;
        case Command::Info:
            return std::string(rule.longName) == "json";
        default:
            return true;
    }
}

const char* CommandName(Command c) {
    switch (c) {
        case Command::Open:
            return "open";
        case Command::Preview:
            return "preview";
        case Command::About:
            return "about";
        case Command::Info:
            return "info";
        default:
            return "qvhost";
    }
}

// --format's words.
std::optional<OutputFormat> ParseFormatName(const std::string& text) {
    const std::string v = Lower(text);
    if (v == "tiff" || v == "tif")
        return OutputFormat::Tiff;
    if (v == "png")
        return OutputFormat::Png;
    if (v == "pnm" || v == "pgm" || v == "ppm")
        return OutputFormat::Pnm;
    if (v == "jpeg" || v == "jpg")
        return OutputFormat::Jpeg;
#ifdef _WIN32
    if (v == "bmp")
        return OutputFormat::Bmp;
#endif
    return std::nullopt;
}

// ---- output encodings ----
std::optional<TiffCompression> ParseCompression(const std::string& text) {
    const std::string v = Lower(text);
    if (v == "none")
        return TiffCompression::None;
    if (v == "deflate" || v == "zip")
        return TiffCompression::Deflate;
    if (v == "lzw")
        return TiffCompression::Lzw;
    return std::nullopt;
}

std::optional<JpegSubsampling> ParseSubsampling(const std::string& text) {
    if (text == "444" || text == "4:4:4")
        return JpegSubsampling::Full444;
    if (text == "420" || text == "4:2:0")
        return JpegSubsampling::Half420;
    return std::nullopt;
}

// A whole number from `low` to `high`.
std::optional<int> ParseNumber(const std::string& text, int low, int high) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || n < low || n > high)
        return std::nullopt;
    return static_cast<int>(n);
}

// Applies --compress, --quality, --subsampling or --json; an error text,
// "" when done, or none for another option.
std::optional<std::string> ApplyEncoding(const std::string& name, const std::string& value,
                                         CommandLine& line) {
    if (name == "compress") {
        line.compression = ParseCompression(value);
        if (!line.compression)
            return "--compress must be none, deflate or lzw, not '" + value + "'";
    } else if (name == "quality") {
        line.quality = ParseNumber(value, 1, 100);
        if (!line.quality)
            return "--quality must be a number from 1 to 100, not '" + value + "'";
    } else if (name == "subsampling") {
        line.subsampling = ParseSubsampling(value);
        if (!line.subsampling)
            return "--subsampling must be 444 or 420, not '" + value + "'";
    } else if (name == "json") {
        line.json = true;
    } else {
        return std::nullopt;
    }
    return std::string();
}

// The encoding options that the output format does not use; an error
// text or "".
std::string CheckEncodings(const CommandLine& line) {
#ifdef _WIN32
    if (line.compression || line.quality || line.subsampling)
        return "--compress, --quality and --subsampling are not in the Windows build (the "
               "Windows Imaging Component encodes with its own settings)";
#endif
    const OutputFormat format = line.format.value_or(OutputFormat::Tiff);
    if (line.compression && format != OutputFormat::Tiff)
        return "--compress is for TIFF output: give a .tif name or --format tiff";
    if ((line.quality || line.subsampling) && format != OutputFormat::Jpeg)
        return std::string(line.quality ? "--quality" : "--subsampling") +
               " is for JPEG output: give a .jpg name or --format jpeg";
    return "";
}
// ---- end of output encodings ----

std::optional<LabEncoding> ParseLabEncoding(const std::string& text) {
    const std::string v = Lower(text);
    if (v == "tiff-cielab")
        return LabEncoding::CieLab;
    if (v == "tiff-icclab")
        return LabEncoding::IccLab;
    return std::nullopt;
}

// -j: 1 to 256 processes.
std::optional<int> ParseJobs(const std::string& text) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < 1 || n > 256)
        return std::nullopt;
    return static_cast<int>(n);
}

// Applies one option's value; returns an error text or "".
std::string Apply(const OptionRule& rule, const std::string& value, CommandLine& line) {
    const std::string name = rule.longName;
    if (const std::optional<std::string> encoding = ApplyEncoding(name, value, line))
        return *encoding;
    if (name == "output") {
        if (value.empty())
            return "-o needs a file name";
        line.output = value;
    } else if (name == "directory") {
        if (value.empty())
            return "-d needs a folder";
        line.directory = value;
    } else if (name == "mode") {
        line.colorChoice = ParseMode(value);
        if (!line.colorChoice)
            return "--mode must be gray, rgb or lab, not '" + value + "'";
    } else if (name == "resolution") {
        line.resolution = ParseResolution(value);
        if (!line.resolution)
            return "--resolution must be base-16, base-4, base, base4, base16 or max (or 1 to 5), "
                   "not '" +
                   value + "'";
    } else if (name == "format") {
        line.format = ParseFormatName(value);
        if (!line.format)
            return "--format must be tiff, png or pnm, not '" + value + "'";
    } else if (name == "lab") {
        const std::optional<LabEncoding> lab = ParseLabEncoding(value);
        if (!lab)
            return "--lab must be tiff-cielab or tiff-icclab, not '" + value + "'";
        line.lab = *lab;
    } else if (name == "memory") {
        line.memory = ParseBytes(value);
        if (!line.memory)
            return "--memory must be a number of bytes from 1 to 2147483647 (K, M, G allowed), "
                   "not '" +
                   value + "'";
    } else if (name == "jobs") {
        const std::optional<int> jobs = ParseJobs(value);
        if (!jobs)
            return "-j must be a number of processes from 1 to 256, not '" + value + "'";
        line.jobs = *jobs;
    } else if (name == "threads") {
        line.threads = ParseNumber(value, 1, 64);
        if (!line.threads)
            return "--threads must be a number of threads from 1 to 64, not '" + value + "'";
    } else if (name == "strict") {
        line.strict = true;
    } else if (name == "module") {
        if (value.empty())
            return "--module needs a path";
        line.modulePath = value;
    } else if (name == "ask") {
        line.ask = true;
    } else if (name == "quiet") {
        line.quiet = true;
    } else if (name == "no-clobber") {
        line.noClobber = true;
    } else if (name == "name") {
        line.nameTemplate = value;
    }
    return "";
}

// -h, --help, --version or -V anywhere before "--" answers at once.
std::optional<Command> HelpOrVersion(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--")
            break;
        if (a == "-h" || a == "--help")
            return Command::Help;
        if (a == "--version" || a == "-V")
            return Command::Version;
    }
    return std::nullopt;
}

// The command that the first word names.
std::optional<Command> CommandNamed(const std::string& verb) {
    if (verb == "open")
        return Command::Open;
    if (verb == "preview")
        return Command::Preview;
    if (verb == "about")
        return Command::About;
#ifndef _WIN32
    if (verb == "info")
        return Command::Info;
#endif
    if (verb == "help")
        return Command::Help;
    return std::nullopt;
}

// An option word split up: "--name=value", "--name", "-xVALUE" or "-x".
struct OptionWord {
    const OptionRule* rule = nullptr;  // null: no such option
    std::string shown;                 // "--name" or "-x", for messages
    std::string value;
    bool haveValue = false;
};

// An error text for a short option without value that has letters after
// it, else "".
std::string SplitOption(const std::string& a, OptionWord* word) {
    if (a[1] == '-') {
        std::string name = a.substr(2);
        const size_t eq = name.find('=');
        if (eq != std::string::npos) {
            word->value = name.substr(eq + 1);
            name = name.substr(0, eq);
            word->haveValue = true;
        }
        word->rule = FindLong(name);
        word->shown = "--" + name;
        return "";
    }
    word->rule = FindShort(a[1]);
    word->shown = a.substr(0, 2);
    if (word->rule != nullptr && a.size() > 2) {
        if (!word->rule->takesValue)
            return "unknown option '" + a + "'";
        word->value = a.substr(2);
        word->haveValue = true;
    }
    return "";
}

// The option at args[*i], its value attached or the next argument (which
// *i then passes); an error text or "".
std::string ParseOption(const std::vector<std::string>& args, size_t* i, CommandLine& line) {
    OptionWord word;
    const std::string error = SplitOption(args[*i], &word);
    if (!error.empty())
        return error;
    if (word.rule == nullptr)
        return "unknown option '" + word.shown + "'";
    if (!Accepts(*word.rule, line.command))
        return word.shown + " is not an option of " + CommandName(line.command);
    if (word.rule->takesValue && !word.haveValue) {
        if (*i + 1 >= args.size())
            return word.shown + " needs a value";
        word.value = args[++*i];
    } else if (!word.rule->takesValue && word.haveValue) {
        return word.shown + " takes no value";
    }
    return Apply(*word.rule, word.value, line);
}

// The files and options after the command; an error text or "".
std::string ParseArguments(const std::vector<std::string>& args, CommandLine& line) {
    bool onlyFiles = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (onlyFiles || a.size() < 2 || a[0] != '-') {
            line.files.push_back(a);
        } else if (a == "--") {
            onlyFiles = true;
        } else {
            const std::string error = ParseOption(args, &i, line);
            if (!error.empty())
                return error;
        }
    }
    return "";
}

const char* FormatName(OutputFormat format) {
    switch (format) {
        case OutputFormat::Tiff:
            return "TIFF";
        case OutputFormat::Png:
            return "PNG";
        default:
            return "PNM";
    }
}

// The format from -o's name and --format, which must agree; an error text
// or "". Standard output takes --format, else TIFF.
std::string SettleFormat(CommandLine& line, const char* extensions) {
    if (line.output.empty() || line.output == "-")
        return "";
    const std::optional<OutputFormat> named = FormatFromName(line.output);
    if (named && line.format && *named != *line.format)
        return "-o " + line.output + " names a " + FormatName(*named) + " file but --format " +
               "asks for " + FormatName(*line.format) + ": give one of them";
    if (!named && !line.format)
        return "cannot tell the format from '" + line.output + "': end it in " + extensions +
               ", or give --format";
    if (named) {
        line.format = named;
        line.formatFromName = true;
        line.nameChoice = ChoiceFromName(line.output);
    }
    return "";
}

// --name: names in the folder from the placeholders it knows.
std::string CheckTemplate(const CommandLine& line) {
    const std::string& t = line.nameTemplate;
    if (t.empty())
        return "";
    if (!line.output.empty())
        return "--name names the outputs in a folder: give -d DIR (or neither), not -o";
    if (t.find('/') != std::string::npos)
        return "--name makes names in the output folder: it cannot hold '/'";
    for (size_t open = t.find('{'); open != std::string::npos; open = t.find('{', open + 1)) {
        const size_t close = t.find('}', open);
        const std::string field = t.substr(open, close == std::string::npos ? 1 : close - open + 1);
        if (field != "{stem}" && field != "{dir}" && field != "{level}" && field != "{n}")
            return "--name knows {stem}, {dir}, {level} and {n}, not '" + field + "'";
    }
    return "";
}

std::string CheckOpen(CommandLine& line) {
    if (line.files.empty())
        return "open needs at least one .pcd file";
    if (!line.output.empty() && line.files.size() > 1)
        return "-o names one output file; with several input files use -d DIR";
    if (!line.output.empty() && !line.directory.empty())
        return "give -o or -d, not both";
    if (line.ask && (line.colorChoice || line.resolution))
        return "--ask shows the options dialog; give it without --mode and --resolution";
    std::string error = CheckTemplate(line);
    if (error.empty())
        error = SettleFormat(line, ".tif, .png, .jpg, .pgm, .ppm or .pnm");
    if (error.empty() && line.colorChoice)
        error = NameRefusal(line, *line.colorChoice);
    if (error.empty())
        error = CheckEncodings(line);
    return error;
}

std::string CheckPreview(CommandLine& line) {
    if (line.files.size() != 1)
        return "preview takes exactly one .pcd file";
    if (!line.output.empty() && !line.directory.empty())
        return "give -o or -d, not both";
    std::string error = SettleFormat(line, ".png, .tif, .ppm or .pnm");
    if (!line.format)
        line.format = OutputFormat::Png;
    if (error.empty())
        error = NameRefusal(line, CHOICE_RGB);
    return error;
}

std::string Check(CommandLine& line) {
    switch (line.command) {
        case Command::Open:
            return CheckOpen(line);
        case Command::Preview:
            return CheckPreview(line);
        case Command::About:
            if (!line.files.empty())
                return "about takes no file";
            return "";
        case Command::Info:
            if (line.files.empty())
                return "info needs at least one .pcd file";
            return "";
        default:
            return "";
    }
}

}  // namespace

std::optional<int16_t> ParseMode(const std::string& text) {
    const std::string v = Lower(text);
    if (v == "gray" || v == "grey" || v == "grayscale")
        return CHOICE_GRAY;
    if (v == "rgb")
        return CHOICE_RGB;
    if (v == "lab")
        return CHOICE_LAB;
    return std::nullopt;
}

std::optional<int16_t> ParseResolution(const std::string& text) {
    const std::string v = Lower(text);
    // Words without shell characters first, then the levels' own names.
    static const char* const kWords[] = {"base-16", "base-4", "base", "base4", "base16"};
    static const char* const kNames[] = {"base/16", "base/4", "base", "base*4", "base*16"};
    if (v == "max")
        return kLargestLevel;
    for (int i = 0; i < 5; ++i) {
        if (v == kWords[i] || v == kNames[i] || v == std::to_string(i + 1))
            return static_cast<int16_t>(i + 1);
    }
    return std::nullopt;
}

std::optional<int32_t> ParseBytes(const std::string& text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    if (errno != 0)
        return std::nullopt;
    unsigned long long scale = 1;
    const std::string suffix = Lower(end);
    if (suffix == "k" || suffix == "kb" || suffix == "kib")
        scale = 1ull << 10;
    else if (suffix == "m" || suffix == "mb" || suffix == "mib")
        scale = 1ull << 20;
    else if (suffix == "g" || suffix == "gb" || suffix == "gib")
        scale = 1ull << 30;
    else if (!suffix.empty())
        return std::nullopt;
    if (n == 0 || n > 0x7FFFFFFFull / scale)
        return std::nullopt;
    return static_cast<int32_t>(n * scale);
}

std::optional<OutputFormat> FormatFromName(const std::string& name) {
    const std::string v = Lower(name);
    if (EndsWith(v, ".tif") || EndsWith(v, ".tiff"))
        return OutputFormat::Tiff;
    if (EndsWith(v, ".png"))
        return OutputFormat::Png;
    if (EndsWith(v, ".pgm") || EndsWith(v, ".ppm") || EndsWith(v, ".pnm"))
        return OutputFormat::Pnm;
    if (EndsWith(v, ".jpg") || EndsWith(v, ".jpeg"))
        return OutputFormat::Jpeg;
#ifdef _WIN32
    if (EndsWith(v, ".bmp"))
        return OutputFormat::Bmp;
#endif
    return std::nullopt;
}

std::optional<int16_t> ChoiceFromName(const std::string& name) {
    const std::string v = Lower(name);
    if (EndsWith(v, ".pgm"))
        return CHOICE_GRAY;
    if (EndsWith(v, ".ppm"))
        return CHOICE_RGB;
    return std::nullopt;
}

std::string NameRefusal(const CommandLine& line, int16_t colorChoice) {
    const OutputFormat format = line.format.value_or(OutputFormat::Tiff);
    if (colorChoice == CHOICE_LAB && format != OutputFormat::Tiff) {
        const std::string why =
            "Lab images can only be saved as TIFF (PNG, JPEG and PNM have no L*a*b* colour "
            "type here): ";
        if (line.formatFromName)
            return why + "name the output " + WithExtension(line.output, ".tif") +
                   ", or use --mode rgb";
        return why + "use --format tiff, or --mode rgb";
    }
    if (colorChoice != CHOICE_LAB && line.nameChoice && *line.nameChoice != colorChoice) {
        const bool gray = *line.nameChoice == CHOICE_GRAY;
        return "-o " + line.output + " names " + (gray ? "a gray (PGM)" : "an RGB (PPM)") +
               " image but the colour mode is " + ColorChoiceName(colorChoice) + ": name it " +
               WithExtension(line.output, gray ? ".ppm" : ".pgm") + " or " +
               WithExtension(line.output, ".pnm") + ", or use --mode " + (gray ? "gray" : "rgb");
    }
    return "";
}

std::string OutputPath(const CommandLine& line, const std::string& name) {
    return line.output.empty() ? JoinPath(line.directory, name) : line.output;
}

const char* ColorChoiceName(int16_t colorChoice) {
    switch (colorChoice) {
        case CHOICE_GRAY:
            return "gray";
        case CHOICE_LAB:
            return "Lab";
        case CHOICE_RGB:
            return "RGB";
        default:
            return "?";
    }
}

const char* ResolutionName(int16_t resolution) {
    static const char* const kNames[] = {"max", "BASE/16", "BASE/4", "BASE", "BASE*4", "BASE*16"};
    return resolution >= 0 && resolution <= 5 ? kNames[resolution] : "?";
}

const char* ResolutionWord(int16_t resolution) {
    static const char* const kWords[] = {"max", "base-16", "base-4", "base", "base4", "base16"};
    return resolution >= 0 && resolution <= 5 ? kWords[resolution] : "?";
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv) {
    ParseOutcome out;
    CommandLine& line = out.line;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        out.error = "no command given";
        return out;
    }
    if (const std::optional<Command> asked = HelpOrVersion(args)) {
        line.command = *asked;
        out.ok = true;
        return out;
    }
    const std::optional<Command> command = CommandNamed(args[0]);
    if (!command) {
        out.error = "unknown command '" + args[0] + "' (open, info, preview, about, --help)";
        return out;
    }
    line.command = *command;
    if (line.command == Command::Help) {
        out.ok = true;
        return out;
    }
    out.error = ParseArguments(args, line);
    if (out.error.empty())
        out.error = Check(line);
    out.ok = out.error.empty();
    return out;
}

#ifdef _WIN32
// What qvhost.exe does otherwise.
constexpr char kWindowsNotes[] = R"(
On Windows: --format also takes bmp (.bmp with -o); TIFF, PNG and JPEG are
encoded by the Windows Imaging Component with its own settings (there are
no --compress, --quality and --subsampling, no colour profile, no facts,
and no info command);
Lab images cannot be saved (no L*a*b* TIFF writer there); the options
dialog and the About box are Windows dialogs; -j converts the files one
after another; the options are remembered in %APPDATA%\qvhost.
)";
#endif

std::string UsageText() {
    std::string text = R"(Usage: qvhost open FILE.pcd... [-o OUT | -d DIR] [options]
       qvhost preview FILE.pcd [-o THUMB.png | -d DIR] [-n] [-q]
       qvhost info FILE.pcd... [--json]
       qvhost about
       qvhost --help | --version

Opens Kodak Photo CD images through the ZUZEZAVU image format module and
saves them as TIFF, PNG, JPEG or PNM.

Options of open:
  -o, --output OUT       the output file (one input only), or - for standard
                         output; its extension chooses the format: .tif .tiff
                         .png .jpg .jpeg .pnm, .pgm (gray only), .ppm (RGB
                         only)
  -d, --directory DIR    the folder for the outputs (made when missing),
                         each named after its input; default: this folder
  --name TEMPLATE        the outputs' names in the folder, from {stem} (the
                         input's name), {dir} (its folder's name), {level}
                         (the level read) and {n} (its place in the list);
                         default {stem}. Two inputs never get one name, even
                         ignoring case: a name taken gets the folder's name in
                         front (roll2_IMG0001; a disc's PHOTO_CD/IMAGES folders
                         are passed over), then a number (-2, -3, ...)
  -n, --no-clobber       leave outputs that exist alone (a device, a FIFO or
                         - is written all the same)
  --mode gray|rgb|lab    colour mode (default rgb)
  --resolution LEVEL     base-16 (192 x 128), base-4 (384 x 256), base
                         (768 x 512), base4 (1536 x 1024), base16
                         (3072 x 2048), or max, the largest the file holds
                         (the default); also 1 to 5. A level the file lacks is
                         an error that lists the levels it holds
  --format tiff|png|jpeg|pnm
                         the format where -o has no extension, for -d and
                         for - (default tiff); it must agree with -o's
                         extension. Gray and RGB in any; Lab in TIFF only
  --lab tiff-cielab|tiff-icclab
                         Lab TIFF as CIE L*a*b* (photometric 8, the default)
                         or ICC L*a*b* (photometric 9)
  --memory BYTES         memory the module may use (suffixes K, M, G;
                         default 96M); the access library gets a third
  --ask                  show the module's options dialog even when options
                         are remembered
  -j, --jobs N           convert the files in N processes
  --threads N            decode on N threads in all, 1 to 64 (default: the
                         cores qvhost may run on), shared by the -j processes:
                         each gets N / jobs, at least 1
  --strict               refuse a level with damaged rows instead of filling
                         them from the level below (and warning)
  --module PATH          the module to load (default: libZUZEZAVU.so beside
                         qvhost, or $QVHOST_MODULE)
  -q, --quiet            no status lines, no progress, no summary
  --compress none|deflate|lzw
                         TIFF compression (default deflate; both with the
                         horizontal predictor)
  --quality N            JPEG quality, 1 to 100 (default 92)
  --subsampling 444|420  JPEG chroma at full resolution (the default) or
                         halved both ways

Read options: with --mode or --resolution the other one takes its default
(rgb, max), never a remembered value. With neither, qvhost uses the options
of the last use ($XDG_CONFIG_HOME/qvhost/read-options, by default
~/.config/qvhost/read-options) and says so; when nothing is remembered, or
with --ask, the module's options dialog appears on the terminal and the
choice is remembered.

Outputs: a file is written beside its destination and renamed over it when
complete, keeping the old file's permission bits; a symlink is followed and
kept; a device or FIFO is written in place, never replaced. Refused before
any work: the input itself, a read-only file, a folder that takes no files.
Status lines and messages go to standard error.

Gray and RGB files carry an ICC profile of the access library's encoding
(BT.709 primaries, D65 white, the Photo YCC curve with 247 as white); TIFF,
PNG and JPEG carry the header's facts (scan time, scanner, photofinisher,
copyright, ...) as Exif and XMP.

Damaged files: rows of BASE*4 or BASE*16 that cannot be decoded are filled
from the level below (softer there), and a warning names the file, the level
and the rows; the file is saved and the exit status is 0. --strict refuses
such a file instead.

info prints each file's levels, orientation and header facts, or with
--json one JSON array for scripts; it needs no module.
preview saves the module's thumbnail of a file (default FILE_preview.png).
about shows the module's About box.

Examples:
  qvhost open IMG0001.PCD --mode rgb --resolution base16 -o photo.tif
  qvhost open IMG0001.PCD --resolution base -o photo.png
  qvhost open roll1/IMG0001.PCD roll2/IMG0001.PCD -d out -j 2
  qvhost open roll1/IMG0001.PCD --mode gray --name {stem}-{level} -d out
  qvhost open IMG0001.PCD --mode lab -o photo-lab.tif
  qvhost open IMG0001.PCD --resolution base16 --quality 90 -o photo.jpg
  qvhost info IMG0001.PCD --json
  qvhost open IMG0001.PCD --resolution base --format png -o - | convert - half.jpg
  qvhost preview IMG0001.PCD -o thumb.png

Ctrl-C stops a read; no signal leaves a temporary file behind.
Exit status: 0 every file saved, 1 an error (each named), 2 usage,
130 cancelled.
)";
#ifdef _WIN32
    text += kWindowsNotes;
#endif
    return text;
}

}  // namespace host
