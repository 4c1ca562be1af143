// The remembered read options.
#include "options_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cli.h"
#include "output_file.h"
#include "paths.h"

namespace host {
namespace {

// The remembered options are a few lines: a larger file is something else.
constexpr off_t kLargestOptionsFile = 4096;

// Reads a regular file of at most kLargestOptionsFile bytes without
// blocking (a FIFO or a device in its place is never read); "" or what is
// wrong with it ("missing" when there is none).
#ifdef _WIN32
std::string ReadSmallFile(const std::string& path, std::string* text) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "missing" : std::string("cannot be read: ") + std::strerror(errno);
    if ((st.st_mode & S_IFMT) != S_IFREG)
        return "is not a regular file";
    if (st.st_size > kLargestOptionsFile)
        return "is too large for read options (" + std::to_string(st.st_size) + " bytes)";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return in ? "" : "cannot be read";
}
#else
std::string ReadSmallFile(const std::string& path, std::string* text) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "missing" : std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode))
        return "is not a regular file";
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    std::string why;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        why = "is not a regular file";
    else if (st.st_size > kLargestOptionsFile)
        why = "is too large for read options (" + std::to_string(st.st_size) + " bytes)";
    char buffer[kLargestOptionsFile + 1];
    const ssize_t n = why.empty() ? read(fd, buffer, sizeof buffer) : 0;
    if (why.empty() && (n < 0 || n > kLargestOptionsFile))
        why = "cannot be read";
    else if (why.empty())
        text->assign(buffer, static_cast<size_t>(n));
    close(fd);
    return why;
}
#endif

bool IsColorChoice(long value) {
    return value == CHOICE_GRAY || value == CHOICE_LAB || value == CHOICE_RGB;
}

}  // namespace

std::string ConfigDirectory() {
#ifdef _WIN32
    // The user's roaming application data, as Windows programs keep theirs.
    const char* appData = std::getenv("APPDATA");
    return appData != nullptr && appData[0] != '\0' ? JoinPath(appData, "qvhost") : "";
#endif
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // XDG base directories ignore relative values.
    if (xdg != nullptr && xdg[0] == '/')
        return JoinPath(xdg, "qvhost");
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0')
        return JoinPath(JoinPath(home, ".config"), "qvhost");
    return "";
}

std::string OptionsFile(const std::string& directory) {
    return JoinPath(directory, "read-options");
}

std::string FormatOptions(const ReadOptions& options) {
    std::ostringstream out;
    out << "# qvhost: the read options of the last use (ReadOptions)\n"
        << "colorChoice " << options.colorChoice << "\n"
        << "resolution ";
    if (options.resolution == kLargestLevel)
        out << "max\n";
    else
        out << options.resolution << "\n";
    return out.str();
}

std::optional<ReadOptions> ParseOptions(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    bool haveColor = false, haveResolution = false;
    ReadOptions options{0, 0};
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string key, word, rest;
        if (!(fields >> key >> word) || (fields >> rest))
            return std::nullopt;
        char* end = nullptr;
        long value = std::strtol(word.c_str(), &end, 10);
        if (key == "resolution" && word == "max")
            value = kLargestLevel;
        else if (*end != '\0')
            return std::nullopt;
        if (key == "colorChoice" && IsColorChoice(value) && !haveColor) {
            options.colorChoice = static_cast<int16_t>(value);
            haveColor = true;
        } else if (key == "resolution" && value >= kLargestLevel && value <= 5 && !haveResolution) {
            options.resolution = static_cast<int16_t>(value);
            haveResolution = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveColor || !haveResolution)
        return std::nullopt;
    return options;
}

std::optional<ReadOptions> LoadRememberedOptions(const std::string& directory,
                                                 std::string* problem) {
    if (directory.empty())
        return std::nullopt;
    const std::string path = OptionsFile(directory);
    std::string text;
    const std::string unusable = ReadSmallFile(path, &text);
    if (!unusable.empty()) {
        if (problem && unusable != "missing")
            *problem = path + " " + unusable + "; ignored";
        return std::nullopt;
    }
    std::optional<ReadOptions> options = ParseOptions(text);
    if (!options && problem)
        *problem = path + " holds no valid read options; ignored";
    return options;
}

bool SaveRememberedOptions(const std::string& directory, const ReadOptions& options,
                           std::string* problem) {
    if (directory.empty()) {
        if (problem)
            *problem = "no configuration folder (neither XDG_CONFIG_HOME nor HOME set)";
        return false;
    }
    const std::string folderProblem = MakeFolders(directory, 0700);
    if (!folderProblem.empty()) {
        if (problem)
            *problem = folderProblem;
        return false;
    }
    // A batch remembers the same options after every file: a file that
    // holds them already is left as it is (no sync, no rename).
    const std::string text = FormatOptions(options);
    std::string held;
    if (ReadSmallFile(OptionsFile(directory), &held).empty() && held == text)
        return true;
    std::string error;
    if (!WriteFileAtomically(OptionsFile(directory), text, &error)) {
        if (problem)
            *problem = error;
        return false;
    }
    return true;
}

}  // namespace host
