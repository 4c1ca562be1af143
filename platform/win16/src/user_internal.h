// user_internal.h - USER's window records, shared by the window, dialog and
// front-end parts of libwin16 (not part of its interface).
#ifndef WIN16_USER_INTERNAL_H
#define WIN16_USER_INTERNAL_H

#include <string>
#include <vector>

#include "handle_table.h"
#include "win16/win16.h"
#include "win16/win16_frontend.h"

namespace win16 {

// Kinds of window the stand-in knows.
enum class WindowKind : uint8_t { Desktop, TopLevel, Dialog, Control };

struct Window {
    WindowKind kind = WindowKind::TopLevel;
    HWND parent = 0;  // the owner of a top-level window or dialog, the dialog of a control
    DWORD style = 0;
    std::string className;
    std::string text;
    // A top-level window's or dialog's window rectangle in screen
    // coordinates; a control's in its dialog's client coordinates.
    RECT rect{0, 0, 0, 0};
    // The frame: client area = rect minus these on each side.
    RECT insets{0, 0, 0, 0};
    int16_t id = 0;
    bool checked = false;
    RECT units{0, 0, 0, 0};  // template position and size in dialog units

    // Dialogs only.
    DLGPROC proc = nullptr;
    std::vector<HWND> children;  // template order
    HWND focus = 0;
    bool ended = false;
    int16_t result = 0;
    int16_t baseUnitX = 0;
    int16_t baseUnitY = 0;
};

HandleTable<Window>& Windows();

// The desktop window, made on first use.
HWND Desktop();

// The client area's top-left corner in screen coordinates.
POINT ClientOrigin(HWND window);

// The frame a style gives a top-level window or dialog (the insets of its
// client area).
RECT FrameInsets(DWORD style);

// Button styles (the low four bits).
inline DWORD ButtonType(DWORD style) {
    return style & 0x0F;
}

}  // namespace win16

#endif
