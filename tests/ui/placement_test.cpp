// PlaceDialog over real windows of the platform: each case sets the screen,
// makes the parent, gives the dialog its starting rectangle, places it and
// reads where it went.
#include <gtest/gtest.h>

#include "tests/ui/dialog_fixture.h"
#include "ui/dialogs.h"
#include "win16/win16_frontend.h"

// RECT is a C record of the global namespace: its operators live there too.
std::ostream& operator<<(std::ostream& os, const RECT& r) {
    return os << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom << ")";
}
bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

struct PlaceCase {
    const char* what;
    RECT parent;  // window rectangle; all zero: no parent
    DWORD parentStyle;
    RECT dialog;  // the dialog's rectangle before
    WORD flags;
    RECT expected;
    int16_t screenWidth = 640;
    int16_t screenHeight = 480;
};
void PrintTo(const PlaceCase& c, std::ostream* os) {
    *os << c.what;
}

// What the test's dialog procedure does at WM_INITDIALOG.
const PlaceCase* currentCase = nullptr;
RECT placed{};

BOOL PlacingProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG)
        return FALSE;
    const RECT& d = currentCase->dialog;
    SetWindowPos(dialog, 0, d.left, d.top, static_cast<int16_t>(d.right - d.left),
                 static_cast<int16_t>(d.bottom - d.top), SWP_NOZORDER);
    PlaceDialog(dialog, currentCase->flags);
    GetWindowRect(dialog, &placed);
    EndDialog(dialog, 7);
    return TRUE;
}

class Placement : public ::testing::TestWithParam<PlaceCase> {
protected:
    void TearDown() override { Win16SetScreenSize(640, 480); }
};

TEST_P(Placement, MovesTheDialog) {
    const PlaceCase& c = GetParam();
    Win16SetScreenSize(c.screenWidth, c.screenHeight);
    HWND parent = 0;
    if (c.parent.right != c.parent.left) {
        parent = Win16CreateWindow("parent", c.parentStyle, &c.parent);
        ASSERT_NE(parent, 0);
    }
    currentCase = &c;
    win16::ScriptedFrontEnd frontEnd;
    win16::ScopedFrontEnd scope(&frontEnd);
    ASSERT_EQ(
        DialogBox(uitest::AttachTestModule(), MAKEINTRESOURCE(DLG_ABOUT), parent, PlacingProc), 7);
    EXPECT_EQ(placed, c.expected) << c.what;
    if (parent != 0)
        DestroyWindow(parent);
}

constexpr DWORD kFramed = WS_CAPTION;  // client area: 1 pixel in, 21 down

INSTANTIATE_TEST_SUITE_P(UiCases, Placement,
                         ::testing::Values(PlaceCase{"259 centres over the window rectangle",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     259,
                                                     {200, 150, 400, 250}},
                                           PlaceCase{"0 keeps place and size",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0,
                                                     {10, 20, 210, 120}},
                                           PlaceCase{"0x0001 places x only",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0x0101,
                                                     {200, 20, 400, 120}},
                                           PlaceCase{"0x0002 places y only",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0x0102,
                                                     {10, 150, 210, 250}},
                                           PlaceCase{"0x0012 one third down",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0x0112,
                                                     {10, 116, 210, 216}},
                                           PlaceCase{"0x0010 alone changes nothing",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0x0110,
                                                     {10, 20, 210, 120}},
                                           PlaceCase{"0x0113 both, one third",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0x0113,
                                                     {200, 116, 400, 216}},
                                           PlaceCase{"other bits have no effect",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0xFFEF,
                                                     {200, 150, 400, 250}},
                                           PlaceCase{"client area of the parent",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0x0003,
                                                     {200, 160, 400, 260}},
                                           PlaceCase{"client area, one third",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0x0013,
                                                     {200, 130, 400, 230}},
                                           PlaceCase{"client area of a thick frame",
                                                     {100, 50, 500, 350},
                                                     WS_THICKFRAME,
                                                     {10, 20, 210, 120},
                                                     0x0003,
                                                     {200, 150, 400, 250}},
                                           PlaceCase{
                                               "odd free space: the extra pixel right and below",
                                               {100, 50, 401, 351},
                                               kFramed,
                                               {10, 20, 210, 120},
                                               259,
                                               {150, 150, 350, 250}},
                                           PlaceCase{"odd free space, one third",
                                                     {100, 50, 401, 352},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     0x0113,
                                                     {150, 117, 350, 217}},
                                           PlaceCase{"dialog larger than the parent",
                                                     {100, 50, 300, 150},
                                                     kFramed,
                                                     {10, 20, 260, 140},
                                                     259,
                                                     {100, 50, 350, 170}},
                                           PlaceCase{"parent near the right edge",
                                                     {500, 50, 700, 250},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     259,
                                                     {440, 100, 640, 200}},
                                           PlaceCase{"parent near the bottom edge",
                                                     {100, 400, 300, 600},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     259,
                                                     {100, 380, 300, 480}},
                                           PlaceCase{"parent beyond both edges",
                                                     {600, 450, 800, 650},
                                                     kFramed,
                                                     {0, 0, 100, 50},
                                                     259,
                                                     {540, 430, 640, 480}},
                                           PlaceCase{"dialog wider than the screen",
                                                     {0, 0, 640, 480},
                                                     kFramed,
                                                     {10, 20, 710, 120},
                                                     259,
                                                     {0, 190, 700, 290}},
                                           PlaceCase{"dialog taller than the screen",
                                                     {0, 100, 640, 480},
                                                     kFramed,
                                                     {10, 20, 210, 520},
                                                     259,
                                                     {220, 0, 420, 500}},
                                           PlaceCase{"screen limits only on a placed axis",
                                                     {500, 400, 700, 600},
                                                     kFramed,
                                                     {600, 450, 800, 550},
                                                     0x0101,
                                                     {440, 450, 640, 550}},
                                           PlaceCase{"no lower limit left of and above the screen",
                                                     {-300, -150, 100, 150},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     259,
                                                     {-200, -50, 0, 50}},
                                           PlaceCase{"no parent: the desktop",
                                                     {0, 0, 0, 0},
                                                     0,
                                                     {10, 20, 210, 120},
                                                     259,
                                                     {220, 190, 420, 290}},
                                           PlaceCase{"no parent, client flags",
                                                     {0, 0, 0, 0},
                                                     0,
                                                     {10, 20, 210, 120},
                                                     0x0003,
                                                     {220, 190, 420, 290}},
                                           PlaceCase{"no parent, a larger screen",
                                                     {0, 0, 0, 0},
                                                     0,
                                                     {10, 20, 210, 120},
                                                     259,
                                                     {300, 250, 500, 350},
                                                     800,
                                                     600},
                                           PlaceCase{"a smaller screen pulls back",
                                                     {100, 50, 500, 350},
                                                     kFramed,
                                                     {10, 20, 210, 120},
                                                     259,
                                                     {120, 100, 320, 200},
                                                     320,
                                                     200}));

}  // namespace
