/* A minimal win16 module for loader tests: its start-up and WEP report to
 * the test program that loads it (through probe_report, which the test
 * executable exports). */
#include "win16/win16_module.h"

extern void probe_report(const char* event, int value);

static int16_t ProbeLibMain(HINSTANCE instance, WORD dataSegment, WORD heapSize, LPSTR cmdLine) {
    (void)dataSegment;
    (void)cmdLine;
    probe_report("start-up", instance);
    probe_report("heap", heapSize);
    return 1;
}

__attribute__((visibility("default"))) int16_t WEP(int16_t systemExit) {
    probe_report("WEP", systemExit);
    return 1;
}

__attribute__((visibility("default"))) int32_t PROBE(int32_t x) {
    return x * 2;
}

static const Win16Export probeExports[] = {
    {1, WIN16_EXPORT_RESIDENT, "WEP", (FARPROC)WEP},
    {7, 0, "PROBE", (FARPROC)PROBE},
};

__attribute__((section("win16_module"), used)) const Win16ModuleTable probe_module_table = {
    WIN16_MODULE_MAGIC, 2, 512, "PROBE", " loader probe", ProbeLibMain, probeExports, 0, 0};
