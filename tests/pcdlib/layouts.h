// layouts.h - files in the coded-level layouts of the writer
// (pcdw::StreamLayout) that real discs show, made once per test program.
#ifndef ZUZ_TESTS_PCDLIB_LAYOUTS_H
#define ZUZ_TESTS_PCDLIB_LAYOUTS_H

#include <algorithm>
#include <map>
#include <string>
#include <tuple>

#include "tests/pcdlib/fixtures.h"

namespace pcdtest {

// The file of a layout, of MakePlanes' picture or (`neutral`) of a neutral
// one, whose BASE*16 chroma residuals are all zero; made once.
inline const pcdw::Encoded& LayoutFile(const pcdw::StreamLayout& layout, bool neutral) {
    static std::map<std::tuple<int, int, int, int, bool>, pcdw::Encoded> cache;
    const auto key =
        std::make_tuple(layout.fillerBits, layout.paddingSectors, static_cast<int>(layout.tables),
                        static_cast<int>(layout.rowOrder), neutral);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    pcdw::YccPlanes planes = pcdtest::MakePlanes(neutral ? 3 : 0);
    if (neutral) {
        std::fill(planes.c1.begin(), planes.c1.end(), 156);
        std::fill(planes.c2.begin(), planes.c2.end(), 137);
    }
    pcdw::WriterOptions opt;
    opt.layout = layout;
    pcdw::Encoded enc;
    std::string error;
    if (!pcdw::EncodeYcc(planes, opt, &enc, &error)) {
        std::fprintf(stderr, "layout file: %s\n", error.c_str());
        std::abort();
    }
    return cache.emplace(key, std::move(enc)).first->second;
}

}  // namespace pcdtest

#endif
