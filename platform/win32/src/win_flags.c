/* GetWinFlags on 32-bit Windows, which dropped it. */
#include <stdlib.h>
#include <string.h>

#include "win32/win16_api.h"

DWORD GetWinFlags(void) {
    /* WIN16_CPU=286 makes the platform report an 80286 in standard mode, so
     * that code with a 16-bit path can be run on that path here too. */
    const char* cpu = getenv("WIN16_CPU");
    if (cpu != NULL && strcmp(cpu, "286") == 0) {
        return WF_PMODE | WF_CPU286 | WF_STANDARD | WF_80x87;
    }
    return WF_PMODE | WF_CPU486 | WF_ENHANCED | WF_80x87;
}
