// Loading the format module.
#include "module.h"

#ifndef _WIN32
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>

#include "paths.h"

namespace host {
namespace {

int16_t Word(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

std::string Chars(const uint8_t* p, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && p[i] != 0; ++i) s.push_back(static_cast<char>(p[i]));
    return s;
}

constexpr size_t kDescriptorSize = 128;
constexpr int16_t kDescriptorVersion = 3;
constexpr char kHostSignature[] = "ZURE";

// An export as the procedure type it has (Windows' FARPROC names no
// particular type).
template <typename Proc>
Proc ExportOf(HINSTANCE instance, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(instance, name)));
}

}  // namespace

bool ParseDescriptor(const uint8_t* bytes, size_t size, ModuleDescriptor* d, std::string* error) {
    if (size < kDescriptorSize) {
        *error = "its PIMI descriptor has " + std::to_string(size) + " bytes, not " +
                 std::to_string(kDescriptorSize);
        return false;
    }
    d->version = Word(bytes);
    d->formatName = Chars(bytes + 0x02, 8);
    d->maxRows = Word(bytes + 0x44);
    d->maxColumns = Word(bytes + 0x46);
    d->kind = std::string(reinterpret_cast<const char*>(bytes + 0x48), 4);
    d->signature = std::string(reinterpret_cast<const char*>(bytes + 0x4C), 4);
    if (d->version != kDescriptorVersion) {
        *error = "its PIMI descriptor has version " + std::to_string(d->version) + ", not " +
                 std::to_string(kDescriptorVersion);
        return false;
    }
    if (d->signature != kHostSignature) {
        *error = "its PIMI descriptor is for another host (signature '" + d->signature + "')";
        return false;
    }
    return true;
}

#ifndef _WIN32
namespace {

const char* LoadError(HINSTANCE code) {
    switch (code) {
        case 2:
            return "the file is missing or cannot be loaded";
        case 8:
            return "out of memory";
        case 11:
            return "it is not a win16 module";
        default:
            return "it cannot be loaded";
    }
}

}  // namespace

std::string DefaultModulePath() {
    const char* env = std::getenv("QVHOST_MODULE");
    if (env != nullptr && env[0] != '\0')
        return env;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "libZUZEZAVU.so";
    self[n] = '\0';
    return JoinPath(DirectoryOf(self), "libZUZEZAVU.so");
}

bool OpenLibrary(const std::string& path, HINSTANCE* instance, std::string* error) {
    // A name without a slash would be searched for on the library path;
    // the module is always named by its file.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    dlerror();
    *instance = LoadLibrary(file.c_str());
    if (*instance < 32) {
        *error = "cannot load the module " + path + ": " + LoadError(*instance);
        // The system loader's own reason, when it has one (a missing
        // library the module needs, for instance).
        if (const char* why = dlerror())
            *error += " (" + std::string(why) + ")";
        return false;
    }
    return true;
}

bool IsLoaded(HINSTANCE instance) {
    return instance >= 32;
}
#endif  // !_WIN32

bool LoadModule(const std::string& path, LoadedModule* module, std::string* error) {
    *module = LoadedModule{};
    module->path = path;
    HINSTANCE instance = 0;
    if (!OpenLibrary(path, &instance, error))
        return false;
    module->instance = instance;
    auto fail = [&](const std::string& why) {
        *error = path + " is not an image format module for qvhost: " + why;
        FreeLibrary(instance);
        module->instance = 0;
        return false;
    };
    const HRSRC resource = FindResource(instance, MAKEINTRESOURCE(1), "PIMI");
    if (resource == 0)
        return fail("it has no PIMI resource");
    const HGLOBAL loaded = LoadResource(instance, resource);
    const auto* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    if (bytes == nullptr)
        return fail("its PIMI resource cannot be read");
    std::string why;
    const bool described =
        ParseDescriptor(bytes, SizeofResource(instance, resource), &module->descriptor, &why);
    FreeResource(loaded);
    if (!described)
        return fail(why);
    module->entryPoint = ExportOf<EntryPointProc>(instance, "ENTRYPOINT1");
    if (module->entryPoint == nullptr)
        return fail("it has no ENTRYPOINT1 export");
    module->getPreview = ExportOf<GetPreviewProc>(instance, "GETPREVIEW");
    module->freePreview = ExportOf<FreePreviewProc>(instance, "FREEPREVIEW");
    return true;
}

void UnloadModule(LoadedModule* module) {
    if (IsLoaded(module->instance))
        FreeLibrary(module->instance);
    module->instance = 0;
    module->entryPoint = nullptr;
    module->getPreview = nullptr;
    module->freePreview = nullptr;
}

}  // namespace host
