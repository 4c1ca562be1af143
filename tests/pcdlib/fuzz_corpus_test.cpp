// Every input of the fuzz corpus (fuzz/corpus/pcdlib: seeds and any crasher
// found) through the fuzz target, under the normal compiler: no crash, no
// memory left behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/pcdlib_fuzz.h"
#include "internal.h"
#include "pcdlib/pcdlib.h"
#include "tests/pcdlib/fixtures.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
}

std::vector<std::string> CorpusFiles() {
    std::vector<std::string> files;
    if (DIR* d = opendir(PCD_FUZZ_CORPUS)) {
        while (dirent* e = readdir(d)) {
            if (e->d_name[0] != '.')
                files.push_back(std::string(PCD_FUZZ_CORPUS) + "/" + e->d_name);
        }
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(PcdlibFuzzCorpus, EveryInputRunsCleanly) {
    const std::vector<std::string> files = CorpusFiles();
    ASSERT_GE(files.size(), 10u) << "corpus missing at " << PCD_FUZZ_CORPUS;
    const int64_t before = pcd::BytesInUse();
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::vector<uint8_t> data = Slurp(path);
        LLVMFuzzerTestOneInput(data.data(), data.size());
        EXPECT_EQ(pcd::BytesInUse(), before);
    }
}

// The file of a corpus input.
std::vector<uint8_t> FileOf(const char* seed) {
    const std::vector<uint8_t> data = Slurp(std::string(PCD_FUZZ_CORPUS) + "/" + seed);
    EXPECT_GE(data.size(), 3u) << seed;
    return pcdfuzz::PatchedFile(data.data(), data.size());
}

bool IsAttributeSector(const std::vector<uint8_t>& f, size_t sector) {
    for (size_t i = 0; i < 32; ++i)
        if (sector * 2048 + i >= f.size() || f[sector * 2048 + i] != 0xFF)
            return false;
    return true;
}

size_t NamedSector(const std::vector<uint8_t>& f) {
    return (f[0xE03] << 8) | f[0xE04];
}

// The BASE*4 data sectors that start as an attribute sector does (a run
// of 0xFF codes): the first, and the last, which the last row's codes run
// over.
std::vector<size_t> MarkedBase4Sectors(const std::vector<uint8_t>& intact) {
    std::vector<size_t> marked;
    for (size_t s = 390; s < NamedSector(intact); ++s)
        if (IsAttributeSector(intact, s))
            marked.push_back(s);
    return marked;
}

// The header names a sector inside the BASE*4 data that starts as an
// attribute sector does: the library finds BASE*16 after the BASE*4
// stream instead (at the first such sector the BASE*4 rows go on past it;
// at the last one the stream ends past it), and every level decodes as in
// the intact file, whole and in bands.
TEST(PcdlibFuzzCorpus, HeaderPointingInsideBase4DataDecodesAsTheIntactFile) {
    const std::vector<uint8_t> intact = FileOf("seed-complete-tables");
    const std::vector<size_t> marked = MarkedBase4Sectors(intact);
    ASSERT_GE(marked.size(), 2u) << "no BASE*4 data sectors start with 32 bytes 0xFF";
    const struct {
        const char* seed;
        size_t sector;
    } kCases[] = {{"seed-header-inside-base4", marked.front()},
                  {"seed-header-inside-last-row", marked.back()}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.seed);
        const std::vector<uint8_t> inside = FileOf(c.seed);
        ASSERT_EQ(intact.size(), inside.size());
        ASSERT_EQ(NamedSector(inside), c.sector) << "the seed must name sector " << c.sector;
        for (int32_t limit : {INT32_MAX, 2 * 1024 * 1024}) {
            for (int level = 4; level <= 5; ++level) {
                SCOPED_TRACE("level " + std::to_string(level) + " limit " + std::to_string(limit));
                std::vector<uint8_t> want, got;
                for (const std::vector<uint8_t>* f : {&intact, &inside}) {
                    PcdSetMemoryLimit(limit);
                    PcdImage im = 0;
                    ASSERT_EQ(pcd::OpenMemoryImage(f->data(), f->size(), &im), PCD_OK);
                    uint32_t mask = 0;
                    uint16_t count = 0;
                    ASSERT_EQ(PcdGetResolutions(im, &mask, &count), PCD_OK);
                    EXPECT_EQ(mask, 0x3Eu);
                    EXPECT_EQ(pcdtest::ReadWhole(im, static_cast<int16_t>(level), PCD_YCC,
                                                 f == &intact ? &want : &got),
                              PCD_OK);
                    PcdClose(im);
                }
                PcdSetMemoryLimit(INT32_MAX);
                EXPECT_TRUE(want == got);
            }
        }
    }
}

}  // namespace
