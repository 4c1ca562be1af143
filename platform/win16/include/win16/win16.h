/* win16.h - the part of the Windows 3.x KERNEL and USER interface that the
 * module and its host use, declared with Windows' own names and meanings.
 *
 * libwin16 implements it on a flat-address system: handles are 16-bit
 * values, coordinates are signed 16-bit, far pointers are native pointers.
 * A build against a real 16-bit Windows header stays possible because
 * nothing here goes beyond what that header declares.
 */
#ifndef WIN16_WIN16_H
#define WIN16_WIN16_H

#ifdef _WIN32
/* A Windows build calls the real API; the header below adds what Win32
 * dropped. */
#include "win32/win16_api.h"
#else

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WIN16_API __attribute__((visibility("default")))

/* ---- Basic types -------------------------------------------------------- */
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int16_t BOOL;
typedef uint16_t UINT; /* 16 bits, as on 16-bit Windows */
typedef int32_t LONG;
typedef uint16_t WPARAM;
typedef int32_t LPARAM;
typedef int32_t LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;

typedef uint16_t HANDLE;
typedef uint16_t HWND;
typedef uint16_t HINSTANCE;
typedef uint16_t HMODULE;
typedef uint16_t HGLOBAL;
typedef uint16_t HRSRC;

#define TRUE 1
#define FALSE 0
#define CALLBACK /* a far pascal procedure on 16-bit Windows */

typedef struct tagRECT {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
} RECT;

typedef struct tagPOINT {
    int16_t x;
    int16_t y;
} POINT;

typedef void (*FARPROC)(void);
typedef BOOL(CALLBACK* DLGPROC)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

/* A resource or procedure named by number: the number in the low word of a
 * pointer whose high part is zero, as on Windows. */
#define MAKEINTRESOURCE(n) ((LPCSTR)(uintptr_t)(WORD)(n))
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)

/* ---- KERNEL: modules ---------------------------------------------------- */

/* Loads a module (a shared object built with a win16 module table), runs
 * its start-up on the first load and returns its instance handle. As on
 * Windows, a value below 32 is an error code: 2 no such file, or not a
 * regular file that can be opened; 11 any other file that is refused (not
 * a shared object, or one without a win16 module table); 8 out of
 * memory. */
WIN16_API HINSTANCE LoadLibrary(LPCSTR fileName);
/* Drops one reference; the last one calls the module's WEP and unloads it. */
WIN16_API void FreeLibrary(HINSTANCE instance);
/* By name (an exported name) or by ordinal (MAKEINTRESOURCE(ordinal)).
 * Null when the module has no such export. */
WIN16_API FARPROC GetProcAddress(HINSTANCE instance, LPCSTR procName);
/* The module's file name; returns the number of characters copied. */
WIN16_API int16_t GetModuleFileName(HINSTANCE instance, LPSTR buffer, int16_t size);

/* ---- KERNEL: processor flags -------------------------------------------- */
#include "win16/win16_flags.h"

/* Reports a 386-class processor in enhanced mode. With the environment
 * setting WIN16_CPU=286 it reports an 80286 in standard mode instead. */
WIN16_API DWORD GetWinFlags(void);

/* ---- KERNEL: global memory ---------------------------------------------- */
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)

WIN16_API HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
WIN16_API void* GlobalLock(HGLOBAL memory);
WIN16_API BOOL GlobalUnlock(HGLOBAL memory);
/* Returns 0 on success, the handle itself when it could not be freed. */
WIN16_API HGLOBAL GlobalFree(HGLOBAL memory);
WIN16_API DWORD GlobalSize(HGLOBAL memory);

/* ---- KERNEL: resources -------------------------------------------------- */
#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_VERSION MAKEINTRESOURCE(16)

WIN16_API HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);
WIN16_API HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
WIN16_API void* LockResource(HGLOBAL resource);
WIN16_API DWORD SizeofResource(HINSTANCE instance, HRSRC resource);
WIN16_API BOOL FreeResource(HGLOBAL resource);

/* ---- USER: windows ------------------------------------------------------ */
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFRAME 32
#define SM_CYFRAME 33

#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010

WIN16_API HWND GetDesktopWindow(void);
WIN16_API BOOL DestroyWindow(HWND window);
WIN16_API HWND GetParent(HWND window);
WIN16_API BOOL IsWindow(HWND window);
WIN16_API void GetWindowRect(HWND window, RECT* rect);
WIN16_API void GetClientRect(HWND window, RECT* rect);
WIN16_API void ClientToScreen(HWND window, POINT* point);
WIN16_API int16_t GetSystemMetrics(int16_t index);
WIN16_API BOOL SetWindowPos(HWND window, HWND insertAfter, int16_t x, int16_t y, int16_t cx,
                            int16_t cy, UINT flags);

/* ---- USER: window, dialog and control styles ----------------------------
 * All of Windows 3.x's, so that dialog templates (and rc16, which compiles
 * them) can name any; the dialog manager draws and honours the subset
 * described in win16_frontend.h. */
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
#define WS_CAPTION 0x00C00000L /* WS_BORDER | WS_DLGFRAME */
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L

#define DS_ABSALIGN 0x0001L
#define DS_SYSMODAL 0x0002L
#define DS_LOCALEDIT 0x0020L
#define DS_SETFONT 0x0040L
#define DS_MODALFRAME 0x0080L
#define DS_NOIDLEMSG 0x0100L

#define BS_PUSHBUTTON 0x0000L
#define BS_DEFPUSHBUTTON 0x0001L
#define BS_CHECKBOX 0x0002L
#define BS_AUTOCHECKBOX 0x0003L
#define BS_RADIOBUTTON 0x0004L
#define BS_3STATE 0x0005L
#define BS_AUTO3STATE 0x0006L
#define BS_GROUPBOX 0x0007L
#define BS_USERBUTTON 0x0008L
#define BS_AUTORADIOBUTTON 0x0009L
#define BS_OWNERDRAW 0x000BL
#define BS_LEFTTEXT 0x0020L

#define SS_LEFT 0x0000L
#define SS_CENTER 0x0001L
#define SS_RIGHT 0x0002L
#define SS_ICON 0x0003L
#define SS_BLACKRECT 0x0004L
#define SS_GRAYRECT 0x0005L
#define SS_WHITERECT 0x0006L
#define SS_BLACKFRAME 0x0007L
#define SS_GRAYFRAME 0x0008L
#define SS_WHITEFRAME 0x0009L
#define SS_SIMPLE 0x000BL
#define SS_LEFTNOWORDWRAP 0x000CL
#define SS_NOPREFIX 0x0080L

/* ---- USER: dialogs ------------------------------------------------------ */
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_LBUTTONDOWN 0x0201
#define WM_CLOSE 0x0010

#define IDOK 1
#define IDCANCEL 2

#define BST_UNCHECKED 0
#define BST_CHECKED 1

#define BN_CLICKED 0

/* Runs a modal dialog from the dialog template `templateName` of
 * `instance`; returns the value given to EndDialog, or -1 when the dialog
 * cannot be created. */
WIN16_API int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND parent,
                            DLGPROC dialogProc);
WIN16_API void EndDialog(HWND dialog, int16_t result);
WIN16_API HWND GetDlgItem(HWND dialog, int16_t id);
WIN16_API int16_t GetDlgCtrlID(HWND control);
/* The window with the keyboard focus (a control of the running dialog), or
 * 0; SetFocus returns the one that had it. */
WIN16_API HWND GetFocus(void);
WIN16_API HWND SetFocus(HWND window);
WIN16_API void CheckRadioButton(HWND dialog, int16_t firstId, int16_t lastId, int16_t checkId);
WIN16_API void CheckDlgButton(HWND dialog, int16_t id, UINT check);
WIN16_API UINT IsDlgButtonChecked(HWND dialog, int16_t id);
WIN16_API BOOL EnableWindow(HWND window, BOOL enable);
WIN16_API BOOL IsWindowEnabled(HWND window);
WIN16_API int16_t GetDlgItemText(HWND dialog, int16_t id, LPSTR buffer, int16_t size);
WIN16_API void SetDlgItemText(HWND dialog, int16_t id, LPCSTR text);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */

#endif /* WIN16_WIN16_H */
