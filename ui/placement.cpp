// PlaceDialog: moves a dialog over its parent window and keeps it on the
// screen at the right and the bottom.
#include "ui/dialogs.h"

namespace {

// Free space on one axis, never negative; `length` is the dialog's.
int16_t FreeSpace(int16_t low, int16_t high, int16_t length) {
    const int16_t space = static_cast<int16_t>(high - low - length);
    return space < 0 ? int16_t{0} : space;
}

// Pulls a placed edge back so that [edge, edge + length) ends on the
// screen; never before 0.
int16_t KeepOnScreen(int16_t edge, int16_t length, int16_t screen) {
    if (edge + length > screen) {
        edge = static_cast<int16_t>(screen - length);
        if (edge < 0)
            edge = 0;
    }
    return edge;
}

}  // namespace

void PlaceDialog(HWND dialog, WORD flags) {
    HWND parent = GetParent(dialog);
    if (parent == 0)
        parent = GetDesktopWindow();

    RECT reference;
    if (flags & PLACE_WINDOW_RECT) {
        GetWindowRect(parent, &reference);
    } else {
        GetClientRect(parent, &reference);
        POINT topLeft = {reference.left, reference.top};
        POINT bottomRight = {reference.right, reference.bottom};
        ClientToScreen(parent, &topLeft);
        ClientToScreen(parent, &bottomRight);
        reference = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
    }

    RECT current;
    GetWindowRect(dialog, &current);
    const int16_t width = static_cast<int16_t>(current.right - current.left);
    const int16_t height = static_cast<int16_t>(current.bottom - current.top);

    int16_t x = current.left;
    if (flags & PLACE_HORIZONTAL) {
        x = static_cast<int16_t>(FreeSpace(reference.left, reference.right, width) / 2 +
                                 reference.left);
        x = KeepOnScreen(x, width, GetSystemMetrics(SM_CXSCREEN));
    }
    int16_t y = current.top;
    if (flags & PLACE_VERTICAL) {
        const int16_t divisor = (flags & PLACE_THIRD) ? 3 : 2;
        y = static_cast<int16_t>(FreeSpace(reference.top, reference.bottom, height) / divisor +
                                 reference.top);
        y = KeepOnScreen(y, height, GetSystemMetrics(SM_CYSCREEN));
    }
    SetWindowPos(dialog, 0, x, y, width, height, SWP_NOZORDER);
}
