// Every input of a module fuzz corpus (fuzz/corpus/module_fake or
// module_real: seeds, the inputs that cover most, any crasher found)
// through its fuzz target, under the normal compiler. The target's host
// aborts the run on any breach of what a host relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(ModuleFuzzCorpus, EveryInputRunsCleanly) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(MODULE_FUZZ_CORPUS))
        inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    ASSERT_GE(inputs.size(), 4u) << "corpus missing at " << MODULE_FUZZ_CORPUS;
    for (const std::filesystem::path& input : inputs) {
        SCOPED_TRACE(input.string());
        std::ifstream in(input, std::ios::binary);
        const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
    }
}

}  // namespace
