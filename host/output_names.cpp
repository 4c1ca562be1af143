// Output names.
#include "output_names.h"

#include <cctype>
#include <set>

#include "paths.h"

namespace host {
namespace {

// Names as a case-insensitive disk compares them (ASCII letters).
std::string Folded(std::string name) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

std::string Padded(size_t n, size_t count) {
    std::string digits = std::to_string(n);
    const size_t width = std::to_string(count).size();
    // For n = 3 and count = 12 the width is 2, giving "03". The test keeps the unsigned
    // subtraction from wrapping when n has more digits than count.
    return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// The first of name, DIR_name, DIR_name-2, ... that is not taken.
std::string FirstFree(const std::string& name, const std::string& dir,
                      const std::set<std::string>& taken) {
    if (taken.count(Folded(name)) == 0)
        return name;
    const std::string prefixed = dir + "_" + name;
    std::string candidate = prefixed;
    // Ends because taken is finite: with "IMG" and "b_img" taken, "img" from folder b becomes
    // "b_img-2".
    for (int k = 2; taken.count(Folded(candidate)) != 0; ++k)
        candidate = prefixed + "-" + std::to_string(k);
    return candidate;
}

}  // namespace

std::string ExpandTemplate(const std::string& nameTemplate, const NameFields& fields) {
    const std::pair<const char*, const std::string*> placeholders[] = {{"{stem}", &fields.stem},
                                                                       {"{dir}", &fields.dir},
                                                                       {"{level}", &fields.level},
                                                                       {"{n}", &fields.n}};
    std::string out;
    // One pass from left to right: inserted values are not scanned again, so a stem that itself
    // contains "{n}" keeps it.
    for (size_t i = 0; i < nameTemplate.size();) {
        bool replaced = false;
        for (const auto& [key, value] : placeholders) {
            if (nameTemplate.compare(i, std::char_traits<char>::length(key), key) == 0) {
                out += *value;
                i += std::char_traits<char>::length(key);
                replaced = true;
                break;
            }
        }
        // Text that starts no known placeholder, such as "{x}", is copied as it stands.
        if (!replaced)
            out += nameTemplate[i++];
    }
    return out;
}

bool UsesLevel(const std::string& nameTemplate) {
    return nameTemplate.find("{level}") != std::string::npos;
}

std::vector<std::string> DistinctNames(const std::vector<std::string>& files,
                                       const std::string& nameTemplate,
                                       const std::function<std::string(size_t)>& levelOf) {
    // Both branches yield a temporary string, which the const reference keeps alive until the
    // function returns.
    const std::string& t = nameTemplate.empty() ? std::string(kDefaultNameTemplate) : nameTemplate;
    std::vector<std::string> names;
    std::set<std::string> taken;
    for (size_t i = 0; i < files.size(); ++i) {
        NameFields fields;
        fields.stem = StemOf(files[i]);
        fields.dir = ParentName(files[i]);
        fields.level = UsesLevel(t) ? levelOf(i) : "";
        fields.n = Padded(i + 1, files.size());
        const std::string name = FirstFree(ExpandTemplate(t, fields), fields.dir, taken);
        // Must be folded, since FirstFree looks names up that way; the returned name keeps its
        // case. Earlier files claim the plain name, so input order matters.
        taken.insert(Folded(name));
        names.push_back(name);
    }
    return names;
}

}  // namespace host
