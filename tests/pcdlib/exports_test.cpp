// libPCDLIB exports exactly the operations of pcdlib.h, with C linkage.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

// Holds the library's dynamic symbols to one list: the first test looks each name up in the loaded
// library, the second compares the list with what nm reports. Adding or dropping an export means
// changing the list too.
const std::set<std::string> kOperations = {
    "PcdOpen",
    "PcdClose",
    "PcdSetMemoryLimit",
    "PcdGetMemoryUsed",
    "PcdSetColorMode",
    "PcdGetColorMode",
    "PcdSetResolution",
    "PcdGetResolution",
    "PcdGetResolutions",
    "PcdGetOrientation",
    "PcdResetOption",
    "PcdGetBounds",
    "PcdSetOutputLayout",
    "PcdSetAbortProc",
    "PcdSetProgressProc",
    "PcdGetRowBytes",
    "PcdReadRect",
    "PcdMakePreview",
    "PcdFreePreview",
    "PcdGetImageInfo",
    "PcdGetVersion",
    "PcdSetStrict",
    "PcdGetDamage",
    "PcdSetThreads",
    "PcdGetThreads",
};

TEST(PcdlibExports, EveryOperationResolvesByName) {
    // RTLD_NOW binds undefined functions at load, so an unresolved one fails here and not at a
    // later call.
    void* lib = dlopen(PCDLIB_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    for (const std::string& name : kOperations)
        EXPECT_NE(dlsym(lib, name.c_str()), nullptr) << name;
    // The C++ mangled name of pcd::OpenMemoryImage must stay hidden from dlsym.
    EXPECT_EQ(dlsym(lib, "_ZN3pcd15OpenMemoryImageEPKhmPt"), nullptr);
    dlclose(lib);
}

TEST(PcdlibExports, NothingElseIsExported) {
    const std::string cmd = std::string("nm -D --defined-only ") + PCDLIB_PATH + " 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> defined;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char address[64], type[8], name[400];
        // Only lines with address, type and name count; each width leaves room for the terminating
        // zero.
        if (std::sscanf(line, "%63s %7s %399s", address, type, name) == 3)
            defined.insert(name);
    }
    // With nm's stderr discarded, its exit status is what tells a failed run from an empty symbol
    // table.
    ASSERT_EQ(pclose(p), 0) << "nm failed";
    EXPECT_EQ(defined, kOperations);
}

}  // namespace
