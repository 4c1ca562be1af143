// Modules: LoadLibrary, FreeLibrary, GetProcAddress and instance handles.
//
// A module is a shared object carrying a Win16ModuleTable in its
// "win16_module" section. LoadLibrary maps it with dlopen, finds the table
// through the file's ELF section headers, and runs the module's start-up
// with a fresh instance handle; the last FreeLibrary calls its WEP.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "handle_table.h"
#include "kernel_internal.h"
#include "win16/win16.h"
#include "win16/win16_module.h"

namespace {

// Errors of LoadLibrary, as Windows numbers them.
constexpr HINSTANCE kErrorOutOfMemory = 8;
constexpr HINSTANCE kErrorFileNotFound = 2;
constexpr HINSTANCE kErrorNotAModule = 11;

struct Module {
    const Win16ModuleTable* table = nullptr;
    void* dlHandle = nullptr;  // null for a module attached in place
    std::string fileName;
    int references = 0;
};

win16::HandleTable<Module>& Modules() {
    static win16::HandleTable<Module> table;
    return table;
}

// Instance handles are the handle table's values plus this offset, so that
// every valid instance is 32 or more and smaller values stay error codes.
constexpr HINSTANCE kInstanceBase = 0x1000;

Module* FindModule(HINSTANCE instance) {
    if (instance < kInstanceBase)
        return nullptr;
    return Modules().Find(static_cast<uint16_t>(instance - kInstanceBase));
}

template <typename Ehdr, typename Shdr>
bool FindSectionAddress(const std::vector<unsigned char>& file, const char* wanted,
                        uintptr_t* address) {
    if (file.size() < sizeof(Ehdr))
        return false;
    Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    const uint64_t tableEnd =
        static_cast<uint64_t>(header.e_shoff) + uint64_t{header.e_shnum} * sizeof(Shdr);
    if (header.e_shentsize != sizeof(Shdr) || tableEnd > file.size() ||
        header.e_shstrndx >= header.e_shnum) {
        return false;
    }
    std::vector<Shdr> sections(header.e_shnum);
    std::memcpy(sections.data(), file.data() + header.e_shoff, tableEnd - header.e_shoff);
    const Shdr& names = sections[header.e_shstrndx];
    if (static_cast<uint64_t>(names.sh_offset) + names.sh_size > file.size())
        return false;
    const size_t wantedLength = std::strlen(wanted);
    for (const Shdr& section : sections) {
        if (section.sh_name + wantedLength + 1 > names.sh_size)
            continue;
        const char* name =
            reinterpret_cast<const char*>(file.data() + names.sh_offset + section.sh_name);
        if (std::memcmp(name, wanted, wantedLength + 1) == 0 && (section.sh_flags & SHF_ALLOC)) {
            *address = static_cast<uintptr_t>(section.sh_addr);
            return true;
        }
    }
    return false;
}

// The module table of a mapped shared object, or null.
const Win16ModuleTable* FindModuleTable(void* dlHandle) {
    link_map* map = nullptr;
    if (dlinfo(dlHandle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr)
        return nullptr;
    std::FILE* f = std::fopen(map->l_name, "rb");
    if (f == nullptr)
        return nullptr;
    std::vector<unsigned char> file;
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        file.insert(file.end(), chunk, chunk + n);
    std::fclose(f);
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
        return nullptr;
    uintptr_t address = 0;
    const bool found =
        file[EI_CLASS] == ELFCLASS64
            ? FindSectionAddress<Elf64_Ehdr, Elf64_Shdr>(file, WIN16_MODULE_SECTION, &address)
            : FindSectionAddress<Elf32_Ehdr, Elf32_Shdr>(file, WIN16_MODULE_SECTION, &address);
    if (!found)
        return nullptr;
    auto* table = reinterpret_cast<const Win16ModuleTable*>(map->l_addr + address);
    return table->magic == WIN16_MODULE_MAGIC ? table : nullptr;
}

HINSTANCE AddModule(Module module) {
    const uint16_t handle = Modules().Add(std::move(module));
    if (handle == 0)
        return 0;
    return static_cast<HINSTANCE>(handle + kInstanceBase);
}

// Forgets a module and what was found in it: its handle may be given again.
void RemoveModule(HINSTANCE instance) {
    win16::ForgetResources(instance);
    Modules().Remove(static_cast<uint16_t>(instance - kInstanceBase));
}

// Runs the start-up; a module whose start-up fails is not kept.
HINSTANCE StartModule(HINSTANCE instance, const Win16ModuleTable* table) {
    if (table->libMain != nullptr) {
        char commandLine[1] = {0};
        if (table->libMain(instance, 0, table->heapSize, commandLine) == 0) {
            RemoveModule(instance);
            return kErrorNotAModule;
        }
    }
    return instance;
}

FARPROC FindExport(const Win16ModuleTable* table, WORD ordinal) {
    for (WORD i = 0; i < table->exportCount; ++i) {
        if (table->exports[i].ordinal == ordinal)
            return table->exports[i].proc;
    }
    return nullptr;
}

// Why the system loader refused a file: 2 when there is no file to open
// under that name (a name without a slash is searched for on the library
// path, so it names no file here), 11 when there is one but it is no
// module.
HINSTANCE RefusedFileError(LPCSTR fileName) {
    if (std::strchr(fileName, '/') == nullptr)
        return kErrorFileNotFound;
    const int fd = ::open(fileName, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return kErrorFileNotFound;
    struct stat info;
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    ::close(fd);
    return regular ? kErrorNotAModule : kErrorFileNotFound;
}

}  // namespace

extern "C" HINSTANCE Win16AttachModule(const Win16ModuleTable* table) {
    if (table == nullptr || table->magic != WIN16_MODULE_MAGIC)
        return kErrorNotAModule;
    const HINSTANCE instance = AddModule(Module{table, nullptr, table->moduleName, 1});
    if (instance == 0)
        return kErrorOutOfMemory;
    return StartModule(instance, table);
}

extern "C" const Win16ModuleTable* Win16ModuleOf(HINSTANCE instance) {
    Module* module = FindModule(instance);
    return module == nullptr ? nullptr : module->table;
}

extern "C" HINSTANCE LoadLibrary(LPCSTR fileName) {
    if (fileName == nullptr)
        return kErrorFileNotFound;
    void* dlHandle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (dlHandle == nullptr)
        return RefusedFileError(fileName);
    const Win16ModuleTable* table = FindModuleTable(dlHandle);
    if (table == nullptr) {
        dlclose(dlHandle);
        return kErrorNotAModule;
    }
    // A module already loaded gains a reference; its start-up ran once.
    const uint16_t loaded = Modules().FindIf([table](const Module& m) { return m.table == table; });
    if (loaded != 0) {
        ++Modules().Find(loaded)->references;
        dlclose(dlHandle);
        return static_cast<HINSTANCE>(loaded + kInstanceBase);
    }
    const HINSTANCE instance = AddModule(Module{table, dlHandle, fileName, 1});
    if (instance == 0) {
        dlclose(dlHandle);
        return kErrorOutOfMemory;
    }
    const HINSTANCE started = StartModule(instance, table);
    if (started != instance)
        dlclose(dlHandle);
    return started;
}

extern "C" void FreeLibrary(HINSTANCE instance) {
    Module* module = FindModule(instance);
    if (module == nullptr || --module->references > 0)
        return;
    void* dlHandle = module->dlHandle;
    auto wep = reinterpret_cast<int16_t (*)(int16_t)>(GetProcAddress(instance, "WEP"));
    if (wep != nullptr)
        wep(0);
    RemoveModule(instance);
    if (dlHandle != nullptr)
        dlclose(dlHandle);
}

extern "C" FARPROC GetProcAddress(HINSTANCE instance, LPCSTR procName) {
    Module* module = FindModule(instance);
    if (module == nullptr || procName == nullptr)
        return nullptr;
    if (IS_INTRESOURCE(procName)) {
        return FindExport(module->table, static_cast<WORD>(reinterpret_cast<uintptr_t>(procName)));
    }
    // By name: the name must be in the module's export table; the address
    // is the one the shared object exports under that name.
    for (WORD i = 0; i < module->table->exportCount; ++i) {
        const Win16Export& e = module->table->exports[i];
        if (std::strcmp(e.name, procName) != 0)
            continue;
        if (module->dlHandle == nullptr)
            return e.proc;
        return reinterpret_cast<FARPROC>(dlsym(module->dlHandle, procName));
    }
    return nullptr;
}

extern "C" int16_t GetModuleFileName(HINSTANCE instance, LPSTR buffer, int16_t size) {
    Module* module = FindModule(instance);
    if (module == nullptr || buffer == nullptr || size <= 0)
        return 0;
    const size_t n = std::min<size_t>(module->fileName.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, module->fileName.data(), n);
    buffer[n] = '\0';
    return static_cast<int16_t>(n);
}
