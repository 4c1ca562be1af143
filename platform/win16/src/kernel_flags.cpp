// GetWinFlags: the processor and mode the platform reports.
#include <cstdlib>
#include <cstring>

#include "win16/win16.h"

extern "C" DWORD GetWinFlags(void) {
    // WIN16_CPU=286 makes the platform report an 80286 in standard mode, so
    // that code with a 16-bit path can be run and measured on that path.
    const char* cpu = std::getenv("WIN16_CPU");
    if (cpu != nullptr && std::strcmp(cpu, "286") == 0) {
        return WF_PMODE | WF_CPU286 | WF_STANDARD | WF_80x87;
    }
    return WF_PMODE | WF_CPU386 | WF_ENHANCED | WF_80x87;
}
