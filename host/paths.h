// paths.h - the parts of a file's path that qvhost names its outputs and
// messages by.
#ifndef QVHOST_PATHS_H
#define QVHOST_PATHS_H

#include <string>

namespace host {

// The folder part of a path ("." when there is none).
std::string DirectoryOf(const std::string& path);
// The file name without its folder.
std::string BaseName(const std::string& path);
// The file name without folder and without its last extension (as the
// outputs are named).
std::string StemOf(const std::string& path);
// Joins a folder and a name.
std::string JoinPath(const std::string& directory, const std::string& name);

}  // namespace host

#endif
