// Path parts.
#include "paths.h"

namespace host {
namespace {

// Windows takes either slash between folders.
#ifdef _WIN32
constexpr char kSeparators[] = "/\\";
#else
constexpr char kSeparators[] = "/";
#endif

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

}  // namespace host
