// paths.h - folder, base name and stem of a file's path, by which qvhost
// names its outputs and messages.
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
// The path with its last extension replaced by `extension` (".tif"), or
// `extension` added when it has none.
std::string WithExtension(const std::string& path, const std::string& extension);
// The name of the folder that holds the file (of the current folder for a
// name without one), passing over the folders a Photo CD keeps its images
// in: "roll2" for roll2/IMG0001.PCD and for roll2/PHOTO_CD/IMAGES/IMG0001.PCD.
std::string ParentName(const std::string& path);

// Makes a folder and the folders above it that are missing. "" or why not.
std::string MakeFolders(const std::string& path, unsigned mode);

}  // namespace host

#endif
