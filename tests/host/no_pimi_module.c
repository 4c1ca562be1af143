/* A win16 module with an ENTRYPOINT1 but no resources at all: qvhost must
 * refuse it for lack of a PIMI descriptor. */
#include <stdint.h>

#include "win16/win16_module.h"

static int16_t NoPimiLibMain(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR cmdLine) {
    (void)instance;
    (void)dataSegment;
    (void)heapSize;
    (void)cmdLine;
    return 1;
}

__attribute__((visibility("default"))) int16_t WEP(int16_t systemExit) {
    (void)systemExit;
    return 1;
}

__attribute__((visibility("default"))) void ENTRYPOINT1(int16_t selector, void* block,
                                                        void* pluginData, int16_t* result) {
    (void)selector;
    (void)block;
    (void)pluginData;
    *result = 0;
}

static const Win16Export noPimiExports[] = {
    {1, 0, "ENTRYPOINT1", (FARPROC)ENTRYPOINT1},
    {6, WIN16_EXPORT_RESIDENT, "WEP", (FARPROC)WEP},
};

__attribute__((section("win16_module"), used)) const Win16ModuleTable no_pimi_module_table = {
    WIN16_MODULE_MAGIC, 2, 0, "NOPIMI", " a module without descriptor", NoPimiLibMain,
    noPimiExports,      0, 0};
