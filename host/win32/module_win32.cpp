// Loading the format module on Windows: LoadLibrary by full path, so that
// the system finds the access library beside the module.
#include <cstdlib>

#include "../module.h"
#include "../paths.h"
#include "system_message.h"

namespace host {

std::string DefaultModulePath() {
    const char* env = std::getenv("QVHOST_MODULE");
    if (env != nullptr && env[0] != '\0')
        return env;
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    if (n == 0 || n >= sizeof self)
        return "ZUZEZAVU.DLL";
    return JoinPath(DirectoryOf(std::string(self, n)), "ZUZEZAVU.DLL");
}

bool OpenLibrary(const std::string& path, HINSTANCE* instance, std::string* error) {
    char full[MAX_PATH];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    const DWORD attributes = n > 0 && n < sizeof full ? GetFileAttributesA(full) : 0;
    if (n == 0 || n >= sizeof full || attributes == INVALID_FILE_ATTRIBUTES) {
        *error = "cannot load the module " + path + ": the file is missing";
        return false;
    }
    // No message box for a missing dependency: the message says it.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    *instance = LoadLibraryExA(full, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD why = GetLastError();
    SetErrorMode(oldMode);
    if (*instance == nullptr) {
        *error = "cannot load the module " + path + ": " + SystemMessage(why);
        return false;
    }
    return true;
}

bool IsLoaded(HINSTANCE instance) {
    return instance != nullptr;
}

}  // namespace host
