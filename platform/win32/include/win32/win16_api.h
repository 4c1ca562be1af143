/* win16_api.h - the Windows 3.x interface of win16/win16.h on 32-bit
 * Windows: the real API, plus what Win32 no longer has.
 *
 * The module and the access library call the system directly here. Only
 * GetWinFlags is gone from Win32; libwin16shim provides it with the same
 * meaning and the same WIN16_CPU=286 override as libwin16.
 */
#ifndef WIN32_WIN16_API_H
#define WIN32_WIN16_API_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WIN16_API

/* ---- KERNEL: processor flags (Windows 3.x) ------------------------------ */
#include "win16/win16_flags.h"

/* Reports a 486-class processor in enhanced mode with a coprocessor, as
 * Windows 3.1 does on any processor a 32-bit Windows runs on. With the
 * environment setting WIN16_CPU=286 it reports an 80286 in standard mode. */
DWORD GetWinFlags(void);

#ifdef __cplusplus
}
#endif

#endif /* WIN32_WIN16_API_H */
