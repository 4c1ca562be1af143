/* A host written in C against the installed package only: it loads the
 * module through win16, recognises it by its descriptor resources, drives
 * ENTRYPOINT1 with selectors that need no file, calls fixed-point routines
 * by name and by ordinal, and asks the access library for its version.
 * ZUZ_MODULE_FILE is the module's installed file. Exit status 0 when every
 * check holds; each failed one is printed. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "pcdlib/pcdlib.h"
#include "zuzezavu/zuzezavu.h"

#ifndef ZUZ_MODULE_FILE
#error "ZUZ_MODULE_FILE names the module to load"
#endif

static int failures = 0;

static void Check(int ok, const char* what) {
    printf("%s: %s\n", ok ? "ok" : "FAILED", what);
    if (!ok)
        ++failures;
}

static int allocations = 0;

/* Host services: a handle is a master pointer to its zeroed memory. */
static HostHandle AllocHandle(int32_t size) {
    HostHandle handle = malloc(sizeof *handle);
    if (handle == NULL)
        return NULL;
    *handle = calloc(1, (size_t)size);
    ++allocations;
    return handle;
}

static void FreeHandle(HostHandle handle) {
    free(*handle);
    free(handle);
}

static int IsZero(const uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0)
            return 0;
    }
    return 1;
}

/* Descriptor `type` number 1, locked; null (and a failed check) when it is
 * missing or not `size` bytes long. */
static const void* LockDescriptor(HINSTANCE instance, LPCSTR type, DWORD size) {
    const HRSRC resource = FindResource(instance, MAKEINTRESOURCE(ZUZ_DESCRIPTOR_ID), type);
    const void* bytes = resource == 0 ? NULL : LockResource(LoadResource(instance, resource));
    Check(bytes != NULL, type);
    if (bytes == NULL)
        return NULL;
    const int sized = SizeofResource(instance, resource) == size;
    Check(sized, "its size is that of its struct");
    return sized ? bytes : NULL;
}

/* Both descriptors begin with the version and the format's name. */
static void CheckHead(int16_t version, const char formatName[8], const char* what) {
    Check(version == ZUZ_DESCRIPTOR_VERSION && memcmp(formatName, "PhotoCD", 8) == 0, what);
}

static void CheckPluginDescriptor(HINSTANCE instance) {
    static const int16_t words0A[6] = {1, 0, 0, 16, 62, 10};
    static const int16_t words1A[21] = {0, 1, 1, 0, 0, 0, 1, 0, 3, 0, 0,
                                        0, 0, 0, 3, 0, 0, 0, 0, 0, 0};
    const ZuzPluginDescriptor* d =
        LockDescriptor(instance, ZUZ_PIMI_TYPE, sizeof(ZuzPluginDescriptor));
    if (d == NULL)
        return;
    CheckHead(d->version, d->formatName, "PIMI version and format name");
    Check(memcmp(d->words0A, words0A, sizeof words0A) == 0, "PIMI words at 0x0A");
    Check(memcmp(d->spaces, "    ", 4) == 0, "PIMI spaces at 0x16");
    Check(memcmp(d->words1A, words1A, sizeof words1A) == 0, "PIMI words at 0x1A");
    Check(d->maxRows == 3072 && d->maxColumns == 3072, "PIMI largest image");
    Check(memcmp(d->kind, "PCD ", 4) == 0 && memcmp(d->fileKind, "PCD ", 4) == 0, "PIMI kinds");
    Check(memcmp(d->signature, ZUZ_HOST_SIGNATURE, 4) == 0, "PIMI host signature");
    Check(IsZero(d->reserved, sizeof d->reserved), "PIMI ends in zeros");
}

static void CheckFileTypeDescriptor(HINSTANCE instance) {
    const ZuzFileTypeDescriptor* d =
        LockDescriptor(instance, ZUZ_QVRF_TYPE, sizeof(ZuzFileTypeDescriptor));
    if (d == NULL)
        return;
    CheckHead(d->version, d->formatName, "_QVRF version and format name");
    Check(IsZero(d->reserved, sizeof d->reserved), "_QVRF ends in zeros");
}

/* One call of ENTRYPOINT1 and what it must leave in the block. */
typedef struct EntryCase {
    int16_t selector;
    int16_t result;
    int32_t memoryBudget; /* the block's, after the call (it is 4096 before) */
    const char* what;
} EntryCase;

static void CheckEntryPoint(HINSTANCE instance) {
    static const EntryCase cases[] = {
        {5, RESULT_CANCEL, 0, "selector 5 cancels and clears the memory budget"},
        {7, RESULT_OK, 4096, "selector 7 does nothing"},
        {SEL_LAST + 1, ERR_BAD_PARAMETERS, 4096, "a selector past the last is refused"},
        {-1, ERR_BAD_PARAMETERS, 4096, "a negative selector is refused"},
    };
    const ZuzEntryPointProc entry = (ZuzEntryPointProc)GetProcAddress(instance, "ENTRYPOINT1");
    Check(entry != NULL && entry == (ZuzEntryPointProc)GetProcAddress(instance, MAKEINTRESOURCE(1)),
          "ENTRYPOINT1 by name is ordinal 1");
    FormatParamBlock* block = calloc(1, sizeof *block);
    if (entry == NULL || block == NULL)
        return;
    block->allocHandle = AllocHandle;
    block->freeHandle = FreeHandle;
    HostHandle pluginData = NULL;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int16_t result = 0x7777;
        block->memoryBudget = 4096;
        entry(cases[i].selector, block, &pluginData, &result);
        Check(result == cases[i].result && block->memoryBudget == cases[i].memoryBudget,
              cases[i].what);
    }
    Check(pluginData != NULL && allocations == 1, "the module keeps one state for the use");
    if (pluginData != NULL)
        FreeHandle(pluginData);
    free(block);
}

typedef Fixed (*FixedBinaryProc)(Fixed a, Fixed b);

static void CheckFixedPoint(HINSTANCE instance) {
    const FixedBinaryProc mul = (FixedBinaryProc)GetProcAddress(instance, "FIXMUL");
    const FixedBinaryProc div = (FixedBinaryProc)GetProcAddress(instance, MAKEINTRESOURCE(26));
    Check(mul != NULL && mul == (FixedBinaryProc)GetProcAddress(instance, MAKEINTRESOURCE(12)),
          "FIXMUL by name is ordinal 12");
    Check(div != NULL && div == (FixedBinaryProc)GetProcAddress(instance, "FIXDIV"),
          "ordinal 26 is FIXDIV");
    if (mul == NULL || div == NULL)
        return;
    Check(mul(0x00018000, 0x00020000) == 0x00030000, "FIXMUL 1.5 * 2.0 = 3.0");
    Check(mul(-0x00018000, 0x00020000) == -0x00030000, "FIXMUL -1.5 * 2.0 = -3.0");
    Check(div(0x00030000, 0x00020000) == 0x00018000, "FIXDIV 3.0 / 2.0 = 1.5");
    Check(div(0x00010000, 0) == 0x7FFFFFFF, "FIXDIV by zero saturates");
}

static void CheckAccessLibrary(void) {
    uint8_t version[2] = {0, 0};
    Check(PcdGetVersion(version) == PCD_OK && version[0] == 2 && version[1] == 1,
          "libPCDLIB is version 2.1");
}

int main(void) {
    const HINSTANCE instance = LoadLibrary(ZUZ_MODULE_FILE);
    Check(instance >= 32, "LoadLibrary(" ZUZ_MODULE_FILE ")");
    if (instance < 32)
        return 1;
    CheckPluginDescriptor(instance);
    CheckFileTypeDescriptor(instance);
    CheckEntryPoint(instance);
    CheckFixedPoint(instance);
    CheckAccessLibrary();
    FreeLibrary(instance);
    printf("%d failed\n", failures);
    return failures == 0 ? 0 : 1;
}
