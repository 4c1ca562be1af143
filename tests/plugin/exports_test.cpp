// The built module through the win16 loader: start-up and WEP, and the
// export table of the module definition file, by name and by ordinal, with
// nothing else exported.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "host/services.h"
#include "win16/win16.h"
#include "win16/win16_module.h"

namespace {

// Checks the built module against its module definition file. ReadDefExports turns the EXPORTS
// section into DefExport records, and the tests hold these against what GetProcAddress resolves,
// the module table, and the symbols that nm lists. The fixture loads the module before each of its
// tests and frees it afterwards, so the instance handle is the state those tests share. A test
// that drops the last reference itself must set that handle to 0.
struct DefExport {
    std::string name;
    int ordinal;
    bool resident;
};

// The EXPORTS section of the module definition file.
std::vector<DefExport> ReadDefExports() {
    // A file that cannot be opened gives an empty list, which the count of 33 in the first test
    // rejects.
    std::ifstream in(ZUZ_DEF_PATH);
    std::vector<DefExport> out;
    std::string line;
    bool inExports = false;
    // The groups are name, ordinal and the optional keyword: an indented "WEP @6 RESIDENTNAME"
    // becomes {"WEP", 6, true}.
    const std::regex entry(R"(^\s*([A-Za-z0-9_]+)\s+@([0-9]+)(\s+RESIDENTNAME)?\s*$)");
    while (std::getline(in, line)) {
        // Cuts a comment off. Without a semicolon find returns npos, and substr keeps the whole
        // line.
        line = line.substr(0, line.find(';'));
        std::smatch m;
        // Must be tested before the next pattern, which also matches the word EXPORTS. That
        // pattern ends the section at a capital letter in the first column, so entries count only
        // when they are indented.
        if (std::regex_match(line, std::regex(R"(^\s*EXPORTS\s*$)"))) {
            inExports = true;
        } else if (std::regex_match(line, std::regex(R"(^[A-Z]+.*$)"))) {
            inExports = false;
        } else if (inExports && std::regex_match(line, m, entry)) {
            out.push_back({m[1], std::stoi(m[2]), m[3].matched});
        }
    }
    return out;
}

// Names of the functions and objects the shared object defines and exports.
std::set<std::string> DynamicExports(const char* path) {
    std::set<std::string> names;
    // With these options nm leaves out the symbols the module merely imports.
    const std::string command = std::string("nm -D --defined-only ") + path;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr)
        return names;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char type = 0;
        char name[400];
        unsigned long long value;
        // A line such as "0000000000001139 T WEP" fills all three fields; lines of another shape
        // are skipped. The width 399 leaves room in name for the terminating zero.
        if (std::sscanf(line, "%llx %c %399s", &value, &type, name) == 3) {
            // Version nodes (type A) are not symbols of the module.
            if (type != 'A')
                names.insert(name);
        }
    }
    pclose(p);
    return names;
}

class ModuleExports : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the service counts before the load, so that they also cover the module's
        // start-up.
        host::ResetServices();
        instance = LoadLibrary(ZUZ_MODULE_PATH);
        ASSERT_GE(instance, 32) << "LoadLibrary failed with " << instance;
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed. A value below 32 is then an error code, or the 0
        // left by a test that freed the module, and not a handle to free.
        if (instance >= 32)
            FreeLibrary(instance);
    }
    HINSTANCE instance = 0;
};

TEST(ModuleDefinition, ListsTheThirtyThreeExportsWithTheirNameTables) {
    const auto exports = ReadDefExports();
    ASSERT_EQ(exports.size(), 33u);
    for (size_t i = 0; i < exports.size(); ++i) {
        EXPECT_EQ(exports[i].ordinal, static_cast<int>(i + 1));
        // The entry at index 4 has ordinal 5 and is not resident; index 5, WEP with ordinal 6, is
        // the first that is.
        EXPECT_EQ(exports[i].resident, i + 1 >= 6) << exports[i].name;
    }
    EXPECT_EQ(exports[0].name, "ENTRYPOINT1");
    EXPECT_EQ(exports[5].name, "WEP");
    EXPECT_EQ(exports[32].name, "X2FIX");
}

TEST_F(ModuleExports, EveryOrdinalResolvesToTheAddressOfItsName) {
    for (const DefExport& e : ReadDefExports()) {
        FARPROC byName = GetProcAddress(instance, e.name.c_str());
        FARPROC byOrdinal = GetProcAddress(instance, MAKEINTRESOURCE(e.ordinal));
        EXPECT_NE(byName, nullptr) << e.name;
        EXPECT_EQ(byName, byOrdinal) << e.name << " @" << e.ordinal;
    }
    // Ordinals 34 and 0 lie just outside the range 1 to 33.
    EXPECT_EQ(GetProcAddress(instance, MAKEINTRESOURCE(34)), nullptr);
    EXPECT_EQ(GetProcAddress(instance, MAKEINTRESOURCE(0)), nullptr);
    EXPECT_EQ(GetProcAddress(instance, "LibMain"), nullptr);
    EXPECT_EQ(GetProcAddress(instance, "Dispatch"), nullptr);
}

TEST_F(ModuleExports, TheModuleTableCarriesTheDefinitionFile) {
    const Win16ModuleTable* table = Win16ModuleOf(instance);
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(table->moduleName, "ZUZEZAVU");
    EXPECT_STREQ(table->description, " PhotoCD Taliscor plugin file format");
    EXPECT_EQ(table->heapSize, 0);
    const auto exports = ReadDefExports();
    // Fatal on a mismatch, because the loop indexes both lists with the same i.
    ASSERT_EQ(table->exportCount, exports.size());
    for (size_t i = 0; i < exports.size(); ++i) {
        EXPECT_EQ(table->exports[i].name, exports[i].name);
        EXPECT_EQ(table->exports[i].ordinal, exports[i].ordinal);
        EXPECT_EQ((table->exports[i].flags & WIN16_EXPORT_RESIDENT) != 0, exports[i].resident)
            << exports[i].name;
    }
}

TEST_F(ModuleExports, TheSharedObjectExportsNothingElse) {
    std::set<std::string> expected;
    for (const DefExport& e : ReadDefExports()) expected.insert(e.name);
    // Comparing whole sets fails on a missing name as well as on an extra one.
    EXPECT_EQ(DynamicExports(ZUZ_MODULE_PATH), expected);
}

TEST_F(ModuleExports, LoadingAndUnloadingAllocateNothingAndSucceed) {
    auto wep = reinterpret_cast<int16_t (*)(int16_t)>(GetProcAddress(instance, "WEP"));
    ASSERT_NE(wep, nullptr);
    // WEP is called directly here while the module stays loaded; the real unload follows in
    // TearDown.
    EXPECT_EQ(wep(0), 1);
    EXPECT_EQ(wep(1), 1);
    const host::ServiceCounts counts = host::Counts();
    EXPECT_EQ(counts.handleAllocations, 0);
    EXPECT_EQ(counts.bufferAllocations, 0);
}

TEST_F(ModuleExports, ASecondLoadSharesTheInstanceUntilTheLastFree) {
    const HINSTANCE again = LoadLibrary(ZUZ_MODULE_PATH);
    EXPECT_EQ(again, instance);
    // The fixture's load and this one make two references, so the first free leaves one and names
    // still resolve.
    FreeLibrary(again);
    EXPECT_NE(GetProcAddress(instance, "ENTRYPOINT1"), nullptr);
    FreeLibrary(instance);
    EXPECT_EQ(GetProcAddress(instance, "ENTRYPOINT1"), nullptr);
    // Both references are gone, so TearDown must not free the handle again.
    instance = 0;
}

TEST(Loader, RefusesFilesThatAreNotModules) {
    EXPECT_EQ(LoadLibrary("/nonexistent/library.so"), 2);
    EXPECT_EQ(LoadLibrary(nullptr), 2);
    EXPECT_EQ(LoadLibrary(ZUZ_WIN16_PATH), 11);  // a shared object without a module table
}

}  // namespace
