// USER windows: the desktop, host windows, rectangles, metrics, SetWindowPos.
#include <gtest/gtest.h>

#include "win16/win16.h"
#include "win16/win16_frontend.h"

namespace {

bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The screen size is shared by the whole process, so it is put back after each test;
// DesktopIsTheScreen changes it and expects 640 by 480 at its start.
class Win16Windows16 : public ::testing::Test {
protected:
    void TearDown() override { Win16SetScreenSize(640, 480); }
};

TEST_F(Win16Windows16, DesktopIsTheScreen) {
    const HWND desktop = GetDesktopWindow();
    ASSERT_NE(desktop, 0);
    EXPECT_EQ(GetDesktopWindow(), desktop);
    EXPECT_TRUE(IsWindow(desktop));
    EXPECT_EQ(GetParent(desktop), 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    RECT r;
    GetWindowRect(desktop, &r);
    EXPECT_TRUE(Same(r, RECT{0, 0, 640, 480}));
    Win16SetScreenSize(1024, 768);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    // The desktop has no frame, so its client area is the full screen, and the existing handle
    // follows the new size.
    GetClientRect(desktop, &r);
    EXPECT_TRUE(Same(r, RECT{0, 0, 1024, 768}));
    // The desktop can be neither destroyed nor moved.
    EXPECT_FALSE(DestroyWindow(desktop));
    EXPECT_FALSE(SetWindowPos(desktop, 0, 1, 1, 2, 2, SWP_NOZORDER));
}

TEST_F(Win16Windows16, FrameMetrics) {
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXDLGFRAME), 4);
    EXPECT_EQ(GetSystemMetrics(SM_CYFRAME), 4);
    // An index without a metric gives 0.
    EXPECT_EQ(GetSystemMetrics(99), 0);
}

struct FrameCase {
    DWORD style;
    RECT client;   // GetClientRect
    POINT origin;  // ClientToScreen of (0, 0)
};

class Win16HostWindowFrame : public Win16Windows16,
                             public ::testing::WithParamInterface<FrameCase> {};

// The window is 400 by 300 at (100, 50). The style leaves the window rectangle alone; the frame is
// taken from the inside, which shrinks the client area and shifts its origin.
TEST_P(Win16HostWindowFrame, StyleDecidesTheClientArea) {
    const RECT r{100, 50, 500, 350};
    const HWND w = Win16CreateWindow("host", GetParam().style, &r);
    ASSERT_NE(w, 0);
    EXPECT_EQ(GetParent(w), 0);
    RECT got;
    GetWindowRect(w, &got);
    EXPECT_TRUE(Same(got, r));
    GetClientRect(w, &got);
    EXPECT_TRUE(Same(got, GetParam().client));
    POINT p{0, 0};
    ClientToScreen(w, &p);
    EXPECT_EQ(p.x, GetParam().origin.x);
    EXPECT_EQ(p.y, GetParam().origin.y);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(IsWindow(w));
}

// A border takes 1 on each side, a thick frame 4, a caption 20 more at the top. WS_CAPTION
// includes the border: 300 - 2 - 20 = 278 high, origin 50 + 1 + 20 = 71. With both styles the
// thick frame replaces the border: 300 - 8 - 20 = 272.
INSTANTIATE_TEST_SUITE_P(
    Win16Styles, Win16HostWindowFrame,
    ::testing::Values(FrameCase{0, {0, 0, 400, 300}, {100, 50}},
                      FrameCase{WS_BORDER, {0, 0, 398, 298}, {101, 51}},
                      FrameCase{WS_CAPTION, {0, 0, 398, 278}, {101, 71}},
                      FrameCase{WS_THICKFRAME, {0, 0, 392, 292}, {104, 54}},
                      FrameCase{WS_CAPTION | WS_THICKFRAME, {0, 0, 392, 272}, {104, 74}}));

TEST_F(Win16Windows16, SetWindowPosMovesAndSizes) {
    const RECT r{10, 20, 110, 70};
    const HWND w = Win16CreateWindow("w", 0, &r);
    RECT got;
    // The last two numbers are width and height, not a corner: 30 + 200 = 230 and 40 + 100 = 140.
    EXPECT_TRUE(SetWindowPos(w, 0, 30, 40, 200, 100, SWP_NOZORDER));
    GetWindowRect(w, &got);
    EXPECT_TRUE(Same(got, RECT{30, 40, 230, 140}));
    // SWP_NOMOVE ignores the position 0, 0, so the corner stays at (30, 40) and only the far edges
    // change.
    SetWindowPos(w, 0, 0, 0, 50, 60, SWP_NOZORDER | SWP_NOMOVE);
    GetWindowRect(w, &got);
    EXPECT_TRUE(Same(got, RECT{30, 40, 80, 100}));
    // SWP_NOSIZE ignores 999 and keeps 50 by 60. Negative positions are taken as given: -5 + 50 =
    // 45, -6 + 60 = 54.
    SetWindowPos(w, 0, -5, -6, 999, 999, SWP_NOZORDER | SWP_NOSIZE);
    GetWindowRect(w, &got);
    EXPECT_TRUE(Same(got, RECT{-5, -6, 45, 54}));
    DestroyWindow(w);
}

TEST_F(Win16Windows16, CallsOnNoWindowAreHarmless) {
    RECT r{1, 2, 3, 4};
    // For a handle that is no window the rectangle is cleared, not left as it was, so r is filled
    // again before the next call.
    GetWindowRect(0x7FF0, &r);
    EXPECT_TRUE(Same(r, RECT{0, 0, 0, 0}));
    r = RECT{1, 2, 3, 4};
    GetClientRect(0x7FF0, &r);
    EXPECT_TRUE(Same(r, RECT{0, 0, 0, 0}));
    POINT p{5, 6};
    // Unlike the rectangles, the point is left unchanged.
    ClientToScreen(0x7FF0, &p);
    EXPECT_EQ(p.x, 5);
    EXPECT_EQ(p.y, 6);
    EXPECT_EQ(GetParent(0x7FF0), 0);
    EXPECT_FALSE(IsWindow(0));
    EXPECT_FALSE(SetWindowPos(0x7FF0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(DestroyWindow(0x7FF0));
    EXPECT_EQ(Win16CreateWindow("x", 0, nullptr), 0);
}

}  // namespace
