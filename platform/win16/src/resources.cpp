// Resources: FindResource, LoadResource, LockResource, SizeofResource and
// FreeResource over a module's compiled 16-bit .res image.
//
// The image is a sequence of entries: the type and the name (each 0xFF and
// a 16-bit number, or a zero-terminated string), 16-bit memory flags, the
// 32-bit size of the data, then the data. Numbers are little-endian and
// nothing is aligned. An entry that does not fit the image ends the search.
#include <cctype>
#include <cstring>

#include "handle_table.h"
#include "kernel_internal.h"
#include "win16/win16.h"
#include "win16/win16_module.h"

namespace {

struct ResourceRecord {
    HINSTANCE instance = 0;
    const BYTE* data = nullptr;
    DWORD size = 0;
    HGLOBAL loaded = 0;  // the handle LoadResource gave; 0 = not loaded
};

win16::HandleTable<ResourceRecord>& Records() {
    static win16::HandleTable<ResourceRecord> table;
    return table;
}

uint16_t Read16(const BYTE* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Read32(const BYTE* p) {
    return Read16(p) | static_cast<uint32_t>(Read16(p + 2)) << 16;
}

// A type or name as the caller gives it: a number (MAKEINTRESOURCE or
// "#123") or a string.
struct Wanted {
    bool isNumber;
    uint16_t number;
    const char* name;
};

Wanted WantedOf(LPCSTR id) {
    if (IS_INTRESOURCE(id)) {
        return Wanted{true, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(id)), nullptr};
    }
    if (id[0] == '#') {
        uint32_t n = 0;
        for (const char* p = id + 1; *p >= '0' && *p <= '9' && n <= 0xFFFF; ++p) {
            n = n * 10 + static_cast<uint32_t>(*p - '0');
        }
        return Wanted{true, static_cast<uint16_t>(n), nullptr};
    }
    return Wanted{false, 0, id};
}

// Reads one type or name at `*p`; false when it does not fit before `end`.
// Sets *matches when it equals `wanted` (strings without regard to case).
bool ReadId(const BYTE** p, const BYTE* end, const Wanted& wanted, bool* matches) {
    if (*p >= end)
        return false;
    if (**p == 0xFF) {
        if (end - *p < 3)
            return false;
        *matches = wanted.isNumber && Read16(*p + 1) == wanted.number;
        *p += 3;
        return true;
    }
    const BYTE* start = *p;
    const void* zero = std::memchr(start, 0, static_cast<size_t>(end - start));
    if (zero == nullptr)
        return false;
    const size_t length = static_cast<size_t>(static_cast<const BYTE*>(zero) - start);
    *matches = false;
    if (!wanted.isNumber && std::strlen(wanted.name) == length) {
        *matches = true;
        for (size_t i = 0; i < length; ++i) {
            if (std::toupper(start[i]) !=
                std::toupper(static_cast<unsigned char>(wanted.name[i]))) {
                *matches = false;
                break;
            }
        }
    }
    *p = start + length + 1;
    return true;
}

}  // namespace

namespace win16 {

void ForgetResources(HINSTANCE instance) {
    Records().RemoveIf([instance](const ResourceRecord& r) { return r.instance == instance; });
}

}  // namespace win16

extern "C" HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type) {
    const Win16ModuleTable* module = Win16ModuleOf(instance);
    if (module == nullptr || module->resources == nullptr || name == nullptr || type == nullptr) {
        return 0;
    }
    const Wanted wantedType = WantedOf(type);
    const Wanted wantedName = WantedOf(name);
    const BYTE* p = module->resources;
    const BYTE* end = module->resourcesEnd;
    while (p < end) {
        bool typeMatches = false;
        bool nameMatches = false;
        if (!ReadId(&p, end, wantedType, &typeMatches))
            return 0;
        if (!ReadId(&p, end, wantedName, &nameMatches))
            return 0;
        if (end - p < 6)
            return 0;
        const uint32_t size = Read32(p + 2);
        p += 6;
        if (size > static_cast<uint32_t>(end - p))
            return 0;
        if (typeMatches && nameMatches) {
            const BYTE* data = p;
            const uint16_t known = Records().FindIf(
                [&](const ResourceRecord& r) { return r.instance == instance && r.data == data; });
            if (known != 0)
                return known;
            return Records().Add(ResourceRecord{instance, data, size, 0});
        }
        p += size;
    }
    return 0;
}

// A loaded resource is its record's handle with bit 1 set: global memory
// handles are multiples of 4, so the two never meet. Its memory is the
// module's own copy of the bytes, read-only, valid while the module is
// loaded (a 16-bit module's resource segments are not written either).
constexpr HGLOBAL kLoadedTag = 2;

extern "C" HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource) {
    ResourceRecord* record = Records().Find(resource);
    if (record == nullptr || record->instance != instance)
        return 0;
    // The module must still be there and hold the data.
    const Win16ModuleTable* module = Win16ModuleOf(instance);
    if (module == nullptr || record->data < module->resources ||
        record->data + record->size > module->resourcesEnd) {
        return 0;
    }
    record->loaded = static_cast<HGLOBAL>(resource | kLoadedTag);
    return record->loaded;
}

extern "C" void* LockResource(HGLOBAL resource) {
    if ((resource & 3) != kLoadedTag)
        return GlobalLock(resource);
    ResourceRecord* record = Records().Find(static_cast<uint16_t>(resource & ~3));
    if (record == nullptr || record->loaded != resource)
        return nullptr;
    if (Win16ModuleOf(record->instance) == nullptr)
        return nullptr;
    return const_cast<BYTE*>(record->data);
}

extern "C" DWORD SizeofResource(HINSTANCE instance, HRSRC resource) {
    ResourceRecord* record = Records().Find(resource);
    if (record == nullptr || record->instance != instance)
        return 0;
    return record->size;
}

extern "C" BOOL FreeResource(HGLOBAL resource) {
    ResourceRecord* record = Records().Find(static_cast<uint16_t>(resource & ~3));
    if ((resource & 3) != kLoadedTag || record == nullptr || record->loaded != resource) {
        return TRUE;  // as on Windows: nonzero = failed
    }
    record->loaded = 0;
    return FALSE;
}
