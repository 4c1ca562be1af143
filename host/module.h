// module.h - loading an image format module through win16 and finding its
// exports.
//
// A module is recognised by its descriptor resource PIMI number 1: 128
// bytes whose first word is the descriptor's version (3), followed by the
// format's name, and which carry the host's signature "ZURE" at 0x4C
// between the kind "PCD " at 0x48 and 0x50.
#ifndef QVHOST_MODULE_H
#define QVHOST_MODULE_H

#include <cstdint>
#include <string>
#include <vector>

#include "win16/win16.h"
#include "zuzezavu/host_block.h"

namespace host {

using EntryPointProc = void (*)(int16_t selector, FormatParamBlock* block, HostHandle* pluginData,
                                int16_t* resultPtr);
using GetPreviewProc = HGLOBAL (*)(const uint8_t* name);
using FreePreviewProc = int16_t (*)(HGLOBAL preview);

// What the PIMI descriptor says.
struct ModuleDescriptor {
    int16_t version = 0;
    std::string formatName;  // "PhotoCD"
    std::string kind;        // four characters at 0x48
    std::string signature;   // the host's signature at 0x4C
    int16_t maxRows = 0;     // words at 0x44 and 0x46
    int16_t maxColumns = 0;
};

// The descriptor read from PIMI bytes; false with `error` set when the
// bytes are not a descriptor for this host.
bool ParseDescriptor(const uint8_t* bytes, size_t size, ModuleDescriptor* descriptor,
                     std::string* error);

struct LoadedModule {
    HINSTANCE instance = 0;
    std::string path;
    ModuleDescriptor descriptor;
    EntryPointProc entryPoint = nullptr;
    GetPreviewProc getPreview = nullptr;    // may be null
    FreePreviewProc freePreview = nullptr;  // may be null
};

// The module qvhost loads unless told otherwise: $QVHOST_MODULE, else
// libZUZEZAVU.so (ZUZEZAVU.DLL on Windows) in the folder of the running
// program.
std::string DefaultModulePath();

// The system's part of loading, in module.cpp (win16) or
// win32/module_win32.cpp (Windows): the library loaded from its file, false
// with `error` set; whether an instance handle is a loaded library.
bool OpenLibrary(const std::string& path, HINSTANCE* instance, std::string* error);
bool IsLoaded(HINSTANCE instance);

// Loads the module, checks its PIMI descriptor and finds ENTRYPOINT1 (and
// the preview pair when present). False with `error` set, the library
// freed again.
bool LoadModule(const std::string& path, LoadedModule* module, std::string* error);
void UnloadModule(LoadedModule* module);

}  // namespace host

#endif
