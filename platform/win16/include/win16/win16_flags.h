/* win16_flags.h - the processor and mode flags of GetWinFlags, shared by
 * libwin16 and the Windows build's shim. */
#ifndef WIN16_WIN16_FLAGS_H
#define WIN16_WIN16_FLAGS_H

#define WF_PMODE 0x0001
#define WF_CPU286 0x0002
#define WF_CPU386 0x0004
#define WF_CPU486 0x0008
#define WF_STANDARD 0x0010
#define WF_ENHANCED 0x0020
#define WF_80x87 0x0400

#endif
