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
    {"output", 'o', true, true, true, false}, {"directory", 'd', true, true, true, false},
    {"mode", 0, true, true, false, false},    {"resolution", 0, true, true, false, false},
    {"format", 0, true, true, true, false},   {"lab", 0, true, true, false, false},
    {"memory", 0, true, true, false, false},  {"ask", 0, false, true, false, false},
    {"jobs", 'j', true, true, false, false},  {"module", 0, true, true, true, true},
    {"quiet", 'q', false, true, true, false},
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
#ifdef _WIN32
    if (v == "jpeg" || v == "jpg")
        return OutputFormat::Jpeg;
    if (v == "bmp")
        return OutputFormat::Bmp;
#endif
    return std::nullopt;
}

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
            return "--resolution must be 1 to 5 or base/16, base/4, base, base*4, base*16, not '" +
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
    } else if (name == "module") {
        if (value.empty())
            return "--module needs a path";
        line.modulePath = value;
    } else if (name == "ask") {
        line.ask = true;
    } else if (name == "quiet") {
        line.quiet = true;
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

std::string Check(CommandLine& line) {
    switch (line.command) {
        case Command::Open:
            if (line.files.empty())
                return "open needs at least one .pcd file";
            if (!line.output.empty() && line.files.size() > 1)
                return "-o names one output file; with several input files use -d DIR";
            if (!line.output.empty() && !line.directory.empty())
                return "give -o or -d, not both";
            if (line.output.empty()) {
                // Outputs are named after the inputs: two inputs of one name
                // would overwrite each other.
                for (size_t i = 0; i < line.files.size(); ++i)
                    for (size_t j = 0; j < i; ++j)
                        if (StemOf(line.files[i]) == StemOf(line.files[j]))
                            return line.files[j] + " and " + line.files[i] +
                                   " would both be saved as " + StemOf(line.files[i]) +
                                   ".*: open them one at a time with -o";
            }
            if (line.ask && (line.colorChoice || line.resolution))
                return "--ask shows the options dialog; give it without --mode and --resolution";
            if (!line.format && !line.output.empty()) {
                line.format = FormatFromName(line.output);
                if (!line.format)
                    return "cannot tell the format from '" + line.output +
                           "': end it in .tif, .png, .pgm or .ppm, or give --format";
            }
            if (line.colorChoice == CHOICE_LAB && line.format && *line.format != OutputFormat::Tiff)
                return "Lab images can only be saved as TIFF (PNG and PNM have no L*a*b* colour "
                       "type): use --format tiff or another --mode";
            return "";
        case Command::Preview:
            if (line.files.size() != 1)
                return "preview takes exactly one .pcd file";
            if (!line.output.empty() && !line.directory.empty())
                return "give -o or -d, not both";
            if (!line.format && !line.output.empty()) {
                line.format = FormatFromName(line.output);
                if (!line.format)
                    return "cannot tell the format from '" + line.output +
                           "': end it in .png, .tif or .ppm, or give --format";
            }
            if (!line.format)
                line.format = OutputFormat::Png;
            return "";
        case Command::About:
            if (!line.files.empty())
                return "about takes no file";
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
    static const char* const kNames[] = {"base/16", "base/4", "base", "base*4", "base*16"};
    for (int i = 0; i < 5; ++i) {
        if (v == kNames[i] || v == std::to_string(i + 1))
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
#ifdef _WIN32
    if (EndsWith(v, ".jpg") || EndsWith(v, ".jpeg"))
        return OutputFormat::Jpeg;
    if (EndsWith(v, ".bmp"))
        return OutputFormat::Bmp;
#endif
    return std::nullopt;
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
    static const char* const kNames[] = {"BASE/16", "BASE/4", "BASE", "BASE*4", "BASE*16"};
    return resolution >= 1 && resolution <= 5 ? kNames[resolution - 1] : "?";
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
        out.error = "unknown command '" + args[0] + "' (open, preview, about, --help)";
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
On Windows: --format also takes jpeg and bmp (.jpg .jpeg .bmp with -o);
Lab images cannot be saved (no L*a*b* TIFF writer there); the options
dialog and the About box are Windows dialogs; -j converts the files one
after another; the options are remembered in %APPDATA%\qvhost.
)";
#endif

std::string UsageText() {
    std::string text = R"(Usage: qvhost open FILE.pcd... [-o OUT | -d DIR] [options]
       qvhost preview FILE.pcd [-o THUMB.png]
       qvhost about
       qvhost --help | --version

Opens Kodak Photo CD images through the ZUZEZAVU image format module and
saves them as TIFF, PNG or PNM.

Options of open:
  -o, --output OUT       the output file (one input file only); its extension
                         (.tif .png .pgm .ppm) gives the format
  -d, --directory DIR    the folder for the outputs, named after the inputs
                         (default: the current folder)
  --mode gray|rgb|lab    colour mode
  --resolution R         1 to 5, or base/16 (128 x 192), base/4, base,
                         base*4, base*16 (2048 x 3072)
  --format tiff|png|pnm  output format (default: from -o, else tiff); gray
                         and RGB in any of them, Lab in TIFF only
  --lab tiff-cielab|tiff-icclab
                         Lab TIFF as CIE L*a*b* (photometric 8, the default)
                         or ICC L*a*b* (photometric 9)
  --memory BYTES         memory the module may use (suffixes K, M, G;
                         default 96M); the access library gets a third
  --ask                  show the module's options dialog even when options
                         are remembered
  -j, --jobs N           convert the files in N processes
  --module PATH          the module to load (default: libZUZEZAVU.so beside
                         qvhost, or $QVHOST_MODULE)
  -q, --quiet            no progress bar and no line per file

Options given with --mode and --resolution are handed to the module, which
then shows no dialog. Without them qvhost hands in the options remembered
from the last use ($XDG_CONFIG_HOME/qvhost/read-options, by default
~/.config/qvhost/read-options); with --ask, or when nothing is remembered,
the module's options dialog appears on the terminal and the choice is
remembered. One of the two given alone completes the remembered options
(or RGB at BASE when nothing is remembered).

preview saves the module's thumbnail of a file (default FILE_preview.png).
about shows the module's About box.

Ctrl-C stops a read; nothing is left at the destination.
Exit status: 0 success, 1 error, 2 usage, 130 cancelled.
)";
#ifdef _WIN32
    text += kWindowsNotes;
#endif
    return text;
}

}  // namespace host
