// The remembered read options.
#include "options_store.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "output_file.h"
#include "paths.h"

namespace host {
namespace {

int MakeFolder(const std::string& path) {
#ifdef _WIN32
    return mkdir(path.c_str());
#else
    return mkdir(path.c_str(), 0700);
#endif
}

bool MakeFolders(const std::string& path, std::string* problem) {
    std::string sofar;
    std::stringstream parts(path);
    std::string part;
    if (!path.empty() && path[0] == '/')
        sofar = "/";
    while (std::getline(parts, part, '/')) {
        if (part.empty())
            continue;
        sofar += part;
        if (MakeFolder(sofar) != 0 && errno != EEXIST) {
            if (problem)
                *problem = "cannot make " + sofar + ": " + std::strerror(errno);
            return false;
        }
        sofar += "/";
    }
    return true;
}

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
        << "resolution " << options.resolution << "\n";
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
        std::string key;
        long value = 0;
        std::string rest;
        if (!(fields >> key >> value) || (fields >> rest))
            return std::nullopt;
        if (key == "colorChoice" && IsColorChoice(value) && !haveColor) {
            options.colorChoice = static_cast<int16_t>(value);
            haveColor = true;
        } else if (key == "resolution" && value >= 1 && value <= 5 && !haveResolution) {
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
    std::ifstream in(path);
    if (!in)
        return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    std::optional<ReadOptions> options = ParseOptions(text.str());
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
    if (!MakeFolders(directory, problem))
        return false;
    std::string error;
    if (!WriteFileAtomically(OptionsFile(directory), FormatOptions(options), &error)) {
        if (problem)
            *problem = error;
        return false;
    }
    return true;
}

}  // namespace host
