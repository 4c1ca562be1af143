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
    EXPECT_GE(data.size(), 2u) << seed;
    return data.size() < 2 ? std::vector<uint8_t>{}
                           : pcdfuzz::PatchedFile(data[0], data.data() + 2, data.size() - 2);
}

bool IsAttributeSector(const std::vector<uint8_t>& f, size_t sector) {
    for (size_t i = 0; i < 32; ++i)
        if (sector * 2048 + i >= f.size() || f[sector * 2048 + i] != 0xFF)
            return false;
    return true;
}

// The header names a sector inside the BASE*4 data that starts as an
// attribute sector does (a run of 0xFF codes): the library finds BASE*16
// after the BASE*4 stream instead, and every level decodes as in the
// intact file, whole and in bands.
TEST(PcdlibFuzzCorpus, HeaderPointingInsideBase4DataDecodesAsTheIntactFile) {
    const std::vector<uint8_t> intact = FileOf("seed-complete-tables");
    const std::vector<uint8_t> inside = FileOf("seed-header-inside-base4");
    ASSERT_EQ(intact.size(), inside.size());
    const size_t named = (inside[0xE03] << 8) | inside[0xE04];
    const size_t base16 = (intact[0xE03] << 8) | intact[0xE04];
    size_t marked = 390;
    while (marked < base16 && !IsAttributeSector(intact, marked)) ++marked;
    ASSERT_LT(marked, base16) << "no BASE*4 data sector starts with 32 bytes 0xFF";
    ASSERT_EQ(named, marked) << "the seed must name sector " << marked;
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

}  // namespace
