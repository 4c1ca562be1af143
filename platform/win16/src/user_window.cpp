// USER windows: the handle table of window records, the desktop window,
// window and client rectangles, screen metrics and SetWindowPos.
#include <cstring>

#include "user_internal.h"
#include "win16/win16.h"
#include "win16/win16_frontend.h"

namespace win16 {
namespace {

// The screen size and the desktop handle are the state kept outside the window table. The size
// feeds both GetSystemMetrics and the desktop's rectangle, so Win16SetScreenSize has to change the
// variables and the record together. Calls that take a window look its handle up in Windows()
// first; a handle without a record yields zero values or no change.
int16_t screenWidth = 640;
int16_t screenHeight = 480;
HWND desktop = 0;

// Frame metrics of a VGA screen.
constexpr int16_t kCaptionHeight = 20;
constexpr int16_t kBorder = 1;
constexpr int16_t kFrame = 4;
constexpr int16_t kDialogFrame = 4;

}  // namespace

// The table is built on the first call, so it can be used during start-up whatever the order in
// which files are initialised.
HandleTable<Window>& Windows() {
    static HandleTable<Window> table;
    return table;
}

// Makes the record again when the handle no longer finds one. The rectangle takes the screen size
// of that moment.
HWND Desktop() {
    if (desktop == 0 || Windows().Find(desktop) == nullptr) {
        Window w;
        w.kind = WindowKind::Desktop;
        w.className = "desktop";
        w.style = WS_VISIBLE;
        w.rect = RECT{0, 0, screenWidth, screenHeight};
        desktop = Windows().Add(w);
    }
    return desktop;
}

// An unknown handle counts as the origin 0, 0.
POINT ClientOrigin(HWND window) {
    Window* w = Windows().Find(window);
    if (w == nullptr)
        return POINT{0, 0};
    POINT p{static_cast<int16_t>(w->rect.left + w->insets.left),
            static_cast<int16_t>(w->rect.top + w->insets.top)};
    // A control's rectangle is relative to its dialog's client area, so the dialog's origin is
    // added: a control at 10, 5 without insets, in a dialog at 100, 50 with insets 4 and 24, gives
    // 114, 79.
    if (w->kind == WindowKind::Control) {
        const POINT parent = ClientOrigin(w->parent);
        p.x = static_cast<int16_t>(p.x + parent.x);
        p.y = static_cast<int16_t>(p.y + parent.y);
    }
    return p;
}

// The frame a style gives a top-level window or dialog.
RECT FrameInsets(DWORD style) {
    int16_t side = 0;
    if (style & DS_MODALFRAME) {
        side = kDialogFrame;
    } else if (style & WS_THICKFRAME) {
        side = kFrame;
    } else if (style & WS_BORDER) {
        side = kBorder;  // WS_CAPTION includes WS_BORDER
    }
    // Compared with the whole mask because WS_BORDER is one of its bits and alone gives no
    // caption. DS_MODALFRAME with WS_CAPTION gives the insets 4, 24, 4, 4.
    const int16_t caption = (style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
    return RECT{side, static_cast<int16_t>(side + caption), side, side};
}

}  // namespace win16

using win16::Window;
using win16::WindowKind;
using win16::Windows;

extern "C" void Win16SetScreenSize(int16_t width, int16_t height) {
    win16::screenWidth = width;
    win16::screenHeight = height;
    // Desktop() may make the record just now, with the new size; one that already existed is
    // corrected here.
    if (Window* d = Windows().Find(win16::Desktop()))
        d->rect = RECT{0, 0, width, height};
}

extern "C" HWND Win16CreateWindow(LPCSTR title, DWORD style, const RECT* windowRect) {
    if (windowRect == nullptr)
        return 0;
    Window w;
    w.kind = WindowKind::TopLevel;
    w.className = "window";
    w.text = title == nullptr ? "" : title;
    w.style = style | WS_VISIBLE;
    w.rect = *windowRect;
    w.insets = win16::FrameInsets(style);
    win16::Desktop();
    return Windows().Add(w);
}

extern "C" BOOL DestroyWindow(HWND window) {
    Window* w = Windows().Find(window);
    if (w == nullptr || w->kind == WindowKind::Desktop)
        return FALSE;
    // A copy, because the list lives in a record of the table that the loop removes from.
    const std::vector<HWND> children = w->children;
    for (HWND child : children) Windows().Remove(child);
    Windows().Remove(window);
    return TRUE;
}

extern "C" HWND GetDesktopWindow(void) {
    return win16::Desktop();
}

extern "C" HWND GetParent(HWND window) {
    Window* w = Windows().Find(window);
    return w == nullptr ? HWND{0} : w->parent;
}

extern "C" BOOL IsWindow(HWND window) {
    return Windows().Find(window) != nullptr;
}

extern "C" void GetWindowRect(HWND window, RECT* rect) {
    if (rect == nullptr)
        return;
    Window* w = Windows().Find(window);
    if (w == nullptr) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    // The result is in screen coordinates for each kind of window, so a control's rectangle is
    // moved by its dialog's client origin.
    RECT r = w->rect;
    if (w->kind == WindowKind::Control) {
        const POINT origin = win16::ClientOrigin(w->parent);
        r.left = static_cast<int16_t>(r.left + origin.x);
        r.right = static_cast<int16_t>(r.right + origin.x);
        r.top = static_cast<int16_t>(r.top + origin.y);
        r.bottom = static_cast<int16_t>(r.bottom + origin.y);
    }
    *rect = r;
}

extern "C" void GetClientRect(HWND window, RECT* rect) {
    if (rect == nullptr)
        return;
    Window* w = Windows().Find(window);
    if (w == nullptr) {
        *rect = RECT{0, 0, 0, 0};
        return;
    }
    // A 200 by 100 window with insets 4, 24, 4, 4 has a client area of 192 by 72. A window smaller
    // than its frame gets 0, not a negative size.
    int16_t width =
        static_cast<int16_t>(w->rect.right - w->rect.left - w->insets.left - w->insets.right);
    int16_t height =
        static_cast<int16_t>(w->rect.bottom - w->rect.top - w->insets.top - w->insets.bottom);
    if (width < 0)
        width = 0;
    if (height < 0)
        height = 0;
    *rect = RECT{0, 0, width, height};
}

extern "C" void ClientToScreen(HWND window, POINT* point) {
    if (point == nullptr || Windows().Find(window) == nullptr)
        return;
    const POINT origin = win16::ClientOrigin(window);
    point->x = static_cast<int16_t>(point->x + origin.x);
    point->y = static_cast<int16_t>(point->y + origin.y);
}

extern "C" int16_t GetSystemMetrics(int16_t index) {
    switch (index) {
        case SM_CXSCREEN:
            return win16::screenWidth;
        case SM_CYSCREEN:
            return win16::screenHeight;
        case SM_CYCAPTION:
            return win16::kCaptionHeight;
        case SM_CXBORDER:
        case SM_CYBORDER:
            return win16::kBorder;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return win16::kDialogFrame;
        case SM_CXFRAME:
        case SM_CYFRAME:
            return win16::kFrame;
        default:
            return 0;
    }
}

extern "C" BOOL SetWindowPos(HWND window, HWND /*insertAfter*/, int16_t x, int16_t y, int16_t cx,
                             int16_t cy, UINT flags) {
    Window* w = Windows().Find(window);
    if (w == nullptr || w->kind == WindowKind::Desktop)
        return FALSE;
    // The size is read before the move, since changing left and top alone would alter it. Position
    // and size can then be kept independently by their flags.
    int16_t width = static_cast<int16_t>(w->rect.right - w->rect.left);
    int16_t height = static_cast<int16_t>(w->rect.bottom - w->rect.top);
    if (!(flags & SWP_NOSIZE)) {
        width = cx < 0 ? int16_t{0} : cx;
        height = cy < 0 ? int16_t{0} : cy;
    }
    if (!(flags & SWP_NOMOVE)) {
        w->rect.left = x;
        w->rect.top = y;
    }
    w->rect.right = static_cast<int16_t>(w->rect.left + width);
    w->rect.bottom = static_cast<int16_t>(w->rect.top + height);
    return TRUE;
}
