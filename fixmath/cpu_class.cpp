// The processor-class word and its lazy determination.
#include "fixmath/fixmath_internal.h"
#include "win16/win16.h"

int16_t CpuClass = 0;

void DetermineCpuClass(void) {
    // Two first calls at once may both get here; both store the same value.
    CpuClass = (GetWinFlags() & WF_CPU286) != 0 ? -1 : 1;
}
