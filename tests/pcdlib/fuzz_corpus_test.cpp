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

#include "internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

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
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(data.data(), data.size());
        EXPECT_EQ(pcd::BytesInUse(), before);
    }
}

}  // namespace
