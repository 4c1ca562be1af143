// icc_generate OUT.cpp: writes the profiles' bytes (icc_build.h) as the
// source file of icc_profile_data.h, so that qvhost holds them without
// linking Little CMS.
#include <cstdio>

#include "icc_build.h"

namespace {

bool PutArray(std::FILE* out, const char* name, const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        return false;
    std::fprintf(out, "const uint8_t k%sProfileBytes[] = {", name);
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s0x%02X,", i % 16 == 0 ? "\n    " : " ", bytes[i]);
    std::fprintf(out, "\n};\nconst size_t k%sProfileSize = sizeof k%sProfileBytes;\n\n", name,
                 name);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icc_generate OUT.cpp\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out,
                 "// The ICC profiles' bytes, written by icc_generate at build time.\n"
                 "#include \"icc_profile_data.h\"\n\nnamespace host {\n\n");
    const bool made = PutArray(out, "Gray", host::BuildProfile(host::PixelKind::Gray)) &&
                      PutArray(out, "Rgb", host::BuildProfile(host::PixelKind::Rgb));
    std::fprintf(out, "}  // namespace host\n");
    if (std::fclose(out) != 0 || !made) {
        std::fprintf(stderr, "icc_generate: cannot make the profiles\n");
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
