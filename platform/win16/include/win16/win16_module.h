/* win16_module.h - how a module presents itself to the win16 loader.
 *
 * A win16 module is a shared object that carries one Win16ModuleTable in a
 * section named "win16_module" (the module's entry table, in the role of a
 * 16-bit executable's header): its name, description, start-up routine,
 * export table with ordinals, and compiled 16-bit resources. The build
 * generates the table from the module definition file.
 */
#ifndef WIN16_WIN16_MODULE_H
#define WIN16_WIN16_MODULE_H

#include "win16/win16.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WIN16_MODULE_MAGIC 0x36314D57u /* "WM16" */
#define WIN16_MODULE_SECTION "win16_module"

/* Name-table flag of an export. */
#define WIN16_EXPORT_RESIDENT 0x0001

typedef struct Win16Export {
    WORD ordinal;
    WORD flags; /* WIN16_EXPORT_RESIDENT or 0 (non-resident name table) */
    const char* name;
    FARPROC proc;
} Win16Export;

typedef int16_t (*Win16LibMain)(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR cmdLine);

typedef struct Win16ModuleTable {
    uint32_t magic;
    WORD exportCount;
    WORD heapSize;
    const char* moduleName;
    const char* description;
    Win16LibMain libMain;
    const Win16Export* exports;
    const BYTE* resources;    /* a 16-bit .res image; null when none */
    const BYTE* resourcesEnd; /* one past its last byte */
} Win16ModuleTable;

/* Registers a module that is already in memory (a program's own table, or
 * one found by LoadLibrary) and runs its start-up. Returns its instance
 * handle, or a value below 32 on failure. */
WIN16_API HINSTANCE Win16AttachModule(const Win16ModuleTable* table);
/* The table behind an instance, or null. */
WIN16_API const Win16ModuleTable* Win16ModuleOf(HINSTANCE instance);

#ifdef __cplusplus
}
#endif

#endif
