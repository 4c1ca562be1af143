// output_names.h - the names of a run's outputs in their folder.
//
// Each input gets a name from the --name template (default "{stem}"):
//   {stem}   the input's name without its extension (IMG0001)
//   {dir}    the name of the folder that holds the input (roll2)
//   {level}  the resolution level read, as --resolution words it (base16)
//   {n}      the input's place on the command line, from 1, padded with
//            zeros to the width of the count (01 ... 12)
// No two names of a run are alike, even ignoring case (exFAT, NTFS and
// macOS disks do): a name already taken gets the input's folder name in
// front ("roll2_IMG0001"; a disc's PHOTO_CD/IMAGES folders are passed over),
// and when that is taken too, a number after it ("roll2_IMG0001-2", "-3",
// ...).
#ifndef QVHOST_OUTPUT_NAMES_H
#define QVHOST_OUTPUT_NAMES_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace host {

constexpr const char* kDefaultNameTemplate = "{stem}";

// What the placeholders of one input stand for.
struct NameFields {
    std::string stem, dir, level, n;
};

// The template with its placeholders replaced.
std::string ExpandTemplate(const std::string& nameTemplate, const NameFields& fields);

// True when the template uses {level}.
bool UsesLevel(const std::string& nameTemplate);

// The names (without extension) of `files`, none alike ignoring case;
// `levelOf(i)` gives file i's {level} word (asked only when the template
// uses it).
std::vector<std::string> DistinctNames(const std::vector<std::string>& files,
                                       const std::string& nameTemplate,
                                       const std::function<std::string(size_t)>& levelOf);

}  // namespace host

#endif
