// Path parts.
#include "paths.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {
namespace {

// Windows takes either slash between folders.
#ifdef _WIN32
constexpr char kSeparators[] = "/\\";
#else
constexpr char kSeparators[] = "/";
#endif

// The absolute form of an existing folder ("" when it cannot be had).
std::string Absolute(const std::string& folder) {
#ifdef _WIN32
    char resolved[_MAX_PATH];
    return _fullpath(resolved, folder.c_str(), sizeof resolved) != nullptr ? resolved : "";
#else
    char resolved[PATH_MAX];
    return realpath(folder.c_str(), resolved) != nullptr ? resolved : "";
#endif
}

int MakeFolder(const std::string& path, unsigned mode) {
#ifdef _WIN32
    (void)mode;
    return mkdir(path.c_str());
#else
    return mkdir(path.c_str(), static_cast<mode_t>(mode));
#endif
}

// The folders of a path with "." and "folder/.." taken away; false when
// the path climbs above where it starts.
bool Folders(const std::string& folder, std::vector<std::string>* parts) {
    size_t from = 0;
    while (from <= folder.size()) {
        const size_t slash = std::min(folder.find_first_of(kSeparators, from), folder.size());
        const std::string part = folder.substr(from, slash - from);
        if (part == "..") {
            if (parts->empty())
                return false;
            parts->pop_back();
        } else if (!part.empty() && part != ".") {
            parts->push_back(part);
        }
        from = slash + 1;
    }
    return true;
}

// The last of `parts` that is not one of the folders a Photo CD keeps its
// images in (PHOTO_CD/IMAGES), or "".
std::string Distinctive(const std::vector<std::string>& parts) {
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        std::string upper = *part;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != "IMAGES" && upper != "PHOTO_CD")
            return *part;
    }
    return "";
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of(kSeparators);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string StemOf(const std::string& path) {
    std::string name = BaseName(path);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}

std::string JoinPath(const std::string& directory, const std::string& name) {
    if (directory.empty() || directory == ".")
        return name;
    if (std::string(kSeparators).find(directory.back()) != std::string::npos)
        return directory + name;
    return directory + "/" + name;
}

std::string WithExtension(const std::string& path, const std::string& extension) {
    const std::string folder = path.find('/') == std::string::npos ? "" : DirectoryOf(path);
    return JoinPath(folder, StemOf(path) + extension);
}

std::string ParentName(const std::string& path) {
    const std::string folder = DirectoryOf(path);
    std::vector<std::string> parts;
    std::string name = Folders(folder, &parts) ? Distinctive(parts) : "";
    if (name.empty()) {
        // The current folder, one above it, or a disc's own folders: the
        // folder's full path tells.
        parts.clear();
        Folders(Absolute(folder), &parts);
        name = Distinctive(parts);
    }
    return name.empty() ? "root" : name;
}

std::string MakeFolders(const std::string& path, unsigned mode) {
    struct stat st {};
    if (path.empty() || stat(path.c_str(), &st) == 0)
        return "";
    std::string sofar;
    size_t from = 0;
    while (from <= path.size()) {
        const size_t slash = path.find_first_of(kSeparators, from);
        const size_t end = slash == std::string::npos ? path.size() : slash;
        sofar = path.substr(0, end);
        if (!sofar.empty() && MakeFolder(sofar, mode) != 0 && errno != EEXIST)
            return "cannot make the folder " + sofar + ": " + std::strerror(errno);
        from = end + 1;
    }
    return "";
}

}  // namespace host
