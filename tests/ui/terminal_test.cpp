// The terminal front end in a real terminal: the demo runs in a tmux pane,
// keys are sent to it and the pane is read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "win16/win16_frontend.h"

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    std::FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    ::pclose(p);
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TerminalFrontEndInTmux : public ::testing::Test {
protected:
    void SetUp() override {
        if (Shell("command -v tmux").empty())
            GTEST_SKIP() << "tmux is not installed";
        socket_ = "zuz_ui_" + std::to_string(::getpid());
        output_ = ::testing::TempDir() + socket_ + ".out";
        std::remove(output_.c_str());
    }
    void TearDown() override {
        if (!socket_.empty())
            Shell(Tmux("kill-server") + " 2>/dev/null");
        std::remove(output_.c_str());
    }
    std::string Tmux(const std::string& args) const {
        return "tmux -L " + socket_ + " -f /dev/null " + args;
    }
    void Start(const std::string& mode, int columns = 80, int rows = 24) {
        Shell(Tmux("new-session -d -s t -x " + std::to_string(columns) + " -y " +
                   std::to_string(rows) + " '" + std::string(DEMO_PATH) + " " + output_ + " " +
                   mode + "'"));
    }
    // Resizes the pane's window; the demo hears of it by SIGWINCH only.
    void Resize(int columns, int rows) const {
        Shell(Tmux("resize-window -t t -x " + std::to_string(columns) + " -y " +
                   std::to_string(rows)));
    }
    // The pane's text (with escape sequences for attributes when `styled`).
    std::string Pane(bool styled = false) const {
        return Shell(Tmux(std::string("capture-pane -p -t t") + (styled ? " -e" : "")));
    }
    // Waits until the pane shows `text`; false after 20 seconds (CI runs
    // many tests at once).
    bool WaitFor(const std::string& text) const {
        for (int i = 0; i < 2000; ++i) {
            if (Pane().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string WaitForOutput() const {
        for (int i = 0; i < 2000; ++i) {
            const std::string s = ReadFile(output_);
            if (!s.empty() && s.back() == '\n')
                return s;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
    void Keys(const std::string& keys) const { Shell(Tmux("send-keys -t t " + keys)); }
    // Waits until the pane's last line, the status line, is `legend`.
    bool WaitForLegend(const std::string& legend) const {
        for (int i = 0; i < 2000; ++i) {
            if (Lines(Pane()).back() == legend)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static std::vector<std::string> Lines(const std::string& pane) {
        std::vector<std::string> lines;
        std::istringstream in(pane);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (lines.empty())
            lines.emplace_back();
        return lines;
    }

    std::string socket_;
    std::string output_;
};

// The line of the pane that holds `text`.
std::string LineWith(const std::string& pane, const std::string& text) {
    std::istringstream in(pane);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(text) != std::string::npos)
            return line;
    }
    return "";
}

TEST_F(TerminalFrontEndInTmux, OptionsDialogChosenWithArrowsMnemonicsAndEnter) {
    Start("options");
    ASSERT_TRUE(WaitFor("PhotoCD Options")) << Pane();
    const std::string pane = Pane();
    for (const char* text :
         {"Color Mode", "Grayscale", "RGB Color", "Lab Color", "Resolution", "BASE/16", "BASE/4",
          "BASE*4", "BASE*16", "(128 x 192)", "(2048 x 3072)", "< OK >", "[ Cancel ]"}) {
        EXPECT_NE(pane.find(text), std::string::npos) << text << "\n" << pane;
    }
    // Outside the dialog: not shown.
    EXPECT_EQ(pane.find("copyright"), std::string::npos);
    // The library's choice is checked.
    EXPECT_NE(LineWith(pane, "RGB Color").find("(*) RGB Color"), std::string::npos) << pane;
    EXPECT_NE(LineWith(pane, "BASE ").find("(*) BASE "), std::string::npos) << pane;
    // Disabled resolutions and their labels are dimmed, the others not.
    const std::string styled = Pane(true);
    const std::string dimmed = LineWith(styled, "BASE*16");
    EXPECT_NE(dimmed.find("\x1b[2m( )"), std::string::npos) << dimmed;
    EXPECT_NE(dimmed.find("\x1b[2mBASE*16"), std::string::npos) << dimmed;
    EXPECT_NE(dimmed.find("\x1b[2m(2048 x 3072)"), std::string::npos) << dimmed;
    EXPECT_NE(LineWith(styled, "BASE*4").find("\x1b[2mBASE*4"), std::string::npos);
    EXPECT_NE(LineWith(styled, "BASE*4").find("\x1b[2m(1024 x 1536)"), std::string::npos);
    EXPECT_EQ(LineWith(styled, "BASE/4").find("\x1b[2m"), std::string::npos)
        << LineWith(styled, "BASE/4");

    Keys("l");  // the mnemonic of "&Lab Color"
    ASSERT_TRUE(WaitFor("(*) Lab Color")) << Pane();
    EXPECT_NE(LineWith(Pane(), "RGB Color").find("( ) RGB Color"), std::string::npos);
    Keys("Tab");  // into the resolution group, on BASE
    Keys("Up");   // BASE/4
    ASSERT_TRUE(WaitFor("(*) BASE/4")) << Pane();
    Keys("Enter");
    EXPECT_EQ(WaitForOutput(), "ok=1 color=1 resolution=2 mode=9 result=0\n");
}

// The 1-based column and row of `text` in the pane, or (0, 0).
std::pair<int, int> CellOf(const std::string& pane, const std::string& text) {
    std::istringstream in(pane);
    std::string line;
    for (int row = 1; std::getline(in, line); ++row) {
        const size_t at = line.find(text);
        if (at != std::string::npos)
            return {static_cast<int>(at) + 1, row};
    }
    return {0, 0};
}

TEST_F(TerminalFrontEndInTmux, MouseClicksChooseAndConfirm) {
    Start("options");
    ASSERT_TRUE(WaitFor("PhotoCD Options")) << Pane();
    auto click = [&](const std::string& text) {
        const auto [column, row] = CellOf(Pane(), text);
        ASSERT_GT(column, 0) << text;
        // A left press as an xterm SGR mouse report (printf makes the ESC).
        Keys("-l \"$(printf '\\033[<0;" + std::to_string(column) + ";" + std::to_string(row) +
             "M')\"");
    };
    click("BASE/16");
    ASSERT_TRUE(WaitFor("(*) BASE/16")) << Pane();
    click("BASE*16");  // disabled: nothing changes
    click("Grayscale");
    ASSERT_TRUE(WaitFor("(*) Grayscale")) << Pane();
    EXPECT_NE(Pane().find("(*) BASE/16"), std::string::npos) << Pane();
    click("OK");
    EXPECT_EQ(WaitForOutput(), "ok=1 color=0 resolution=1 mode=1 result=0\n");
}

TEST_F(TerminalFrontEndInTmux, EscapeCancelsTheOptionsDialog) {
    Start("options");
    ASSERT_TRUE(WaitFor("PhotoCD Options")) << Pane();
    Keys("Down");  // the focus moves from the checked RGB to Lab, which is clicked
    Keys("Escape");
    EXPECT_EQ(WaitForOutput(), "ok=0 color=2 resolution=3 mode=90 result=0\n");
}

TEST_F(TerminalFrontEndInTmux, AboutBoxShowsTheToolboxVersionAndClosesOnEnter) {
    Start("about");
    ASSERT_TRUE(WaitFor("KODAK PhotoCD file reader")) << Pane();
    const std::string pane = Pane();
    EXPECT_NE(pane.find("(Photo CD Toolbox ver. 12.34)"), std::string::npos) << pane;
    EXPECT_NE(pane.find("Copyright 1993-94 Taliscor Corp."), std::string::npos) << pane;
    // Only Enter does something there, and the status line says so.
    EXPECT_EQ(Lines(pane).back(), "Enter OK") << pane;
    Keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ReadFile(output_), "") << "Escape must not close the About box";
    Keys("Enter");
    EXPECT_EQ(WaitForOutput(), "about closed\n");
}

TEST_F(TerminalFrontEndInTmux, StatusLineNamesTheKeysThatActOnTheFocus) {
    Start("options");
    ASSERT_TRUE(WaitFor("PhotoCD Options")) << Pane();
    // On the checked RGB button.
    EXPECT_TRUE(WaitForLegend(
        "Tab next  Shift+Tab previous  Arrows choose  Space select  Enter OK  Esc Cancel"))
        << Pane();
    // Below the dialog's frame, not in it.
    const std::vector<std::string> lines = Lines(Pane());
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[19].find("+---"), 6u) << Pane();
    EXPECT_EQ(lines[20], "");
    Keys("Tab");
    Keys("Tab");  // on OK
    EXPECT_TRUE(WaitForLegend("Tab next  Shift+Tab previous  Space press  Enter OK  Esc Cancel"))
        << Pane();
    Keys("Tab");  // on Cancel: Enter presses it
    EXPECT_TRUE(
        WaitForLegend("Tab next  Shift+Tab previous  Space press  Enter Cancel  Esc Cancel"))
        << Pane();
    Keys("Enter");
    EXPECT_EQ(WaitForOutput(), "ok=0 color=2 resolution=3 mode=90 result=0\n");
}

// 50 x 14 is too small for the options dialog (68 x 16 and the status
// line): nothing of it is drawn, the screen says what it needs, and the
// keys still choose.
TEST_F(TerminalFrontEndInTmux, TooSmallTerminalSaysWhatItNeedsAndTheKeysStillWork) {
    Start("options", 50, 14);
    ASSERT_TRUE(WaitFor("68 x 17")) << Pane();
    const std::string pane = Pane();
    const std::vector<std::string> lines = Lines(pane);
    EXPECT_EQ(lines.size(), 14u) << pane;
    EXPECT_NE(pane.find("PhotoCD Options"), std::string::npos) << pane;
    EXPECT_NE(pane.find("this one is 50 x 14"), std::string::npos) << pane;
    for (const char* part : {"+--", "|", "Color Mode", "( )", "< OK >"})
        EXPECT_EQ(pane.find(part), std::string::npos) << part << "\n" << pane;
    // The legend keeps what fits, Enter and Escape first.
    EXPECT_EQ(lines.back(), "Tab next  Space select  Enter OK  Esc Cancel") << pane;
    Keys("l");  // Lab, by its mnemonic
    Keys("Enter");
    EXPECT_EQ(WaitForOutput(), "ok=1 color=1 resolution=3 mode=9 result=0\n");
}

// The dialog's top left corner, 1-based, or (0, 0).
std::pair<int, int> CornerOf(const std::string& pane) {
    return CellOf(pane, "+" + std::string(66, '-') + "+");
}

TEST_F(TerminalFrontEndInTmux, ResizingRedrawsAtOnce) {
    Start("options");
    ASSERT_TRUE(WaitFor("PhotoCD Options")) << Pane();
    EXPECT_EQ(CornerOf(Pane()), std::make_pair(7, 5)) << Pane();
    // Centred again in 100 x 30, without a key.
    Resize(100, 30);
    for (int i = 0; i < 2000 && CornerOf(Pane()) != std::make_pair(17, 8); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(CornerOf(Pane()), std::make_pair(17, 8)) << Pane();
    Resize(50, 14);
    ASSERT_TRUE(WaitFor("68 x 17")) << Pane();
    // Just large enough: the whole frame, the caption at the top and the
    // status line under the frame.
    Resize(68, 17);
    ASSERT_TRUE(WaitFor("< OK >")) << Pane();
    const std::vector<std::string> lines = Lines(Pane());
    ASSERT_EQ(lines.size(), 17u) << Pane();
    EXPECT_EQ(lines[0], "+" + std::string(66, '-') + "+") << Pane();
    EXPECT_NE(lines[1].find("PhotoCD Options"), std::string::npos) << Pane();
    EXPECT_NE(lines[3].find("Color Mode"), std::string::npos) << Pane();
    EXPECT_NE(lines[4].find("< OK >"), std::string::npos) << Pane();
    EXPECT_EQ(lines[15], "+" + std::string(66, '-') + "+") << Pane();
    // The arrows make way for the rest.
    EXPECT_EQ(lines[16], "Tab next  Shift+Tab previous  Space select  Enter OK  Esc Cancel")
        << Pane();
    Keys("Escape");
    EXPECT_EQ(WaitForOutput(), "ok=0 color=2 resolution=3 mode=90 result=0\n");
}

// Key decoding, from a pipe.
std::vector<std::string> Decode(const std::string& bytes,
                                const win16::DialogView& view = win16::DialogView()) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);
    win16::TerminalFrontEnd terminal(fds[0], -1);
    EXPECT_FALSE(terminal.Usable());
    std::vector<std::string> out;
    win16::InputEvent e;
    while (terminal.NextEvent(view, &e) && out.size() < 100) {
        static const char* const names[] = {"Enter", "Escape", "Tab",   "BackTab", "Up",   "Down",
                                            "Left",  "Right",  "Space", "Letter",  "Close"};
        if (e.kind == win16::InputEvent::Kind::ClickPoint) {
            out.push_back("Click " + std::to_string(e.point.x) + "," + std::to_string(e.point.y));
            continue;
        }
        std::string name = names[static_cast<int>(e.key)];
        if (e.key == win16::Key::Letter)
            name += std::string(1, e.letter);
        EXPECT_EQ(e.kind, win16::InputEvent::Kind::Key);
        out.push_back(name);
    }
    ::close(fds[0]);
    return out;
}

TEST(UiTerminalKeys, DecodesKeysAndSequences) {
    const std::vector<std::string> expected = {"Enter",   "Enter",   "Tab",   "BackTab", "Up",
                                               "Down",    "Right",   "Left",  "Space",   "Letterg",
                                               "Letterl", "Letter7", "Escape"};
    EXPECT_EQ(Decode("\r\n\t\x1b[Z\x1b[A\x1bOB\x1b[C\x1b[D \x1b[5~g\x1bl7-\x1b"), expected);
}

TEST(UiTerminalKeys, DoubleEscapeIsOneEscapeAndCtrlDEndsTheInput) {
    EXPECT_EQ(Decode("\x1b\x1bq\x04r"), (std::vector<std::string>{"Escape", "Letterq"}));
    EXPECT_TRUE(Decode("").empty());
}

TEST(UiTerminalKeys, LeftPressesOnTheClientAreaAreClicks) {
    // The options dialog's shape: 130 x 142 units with a caption, 6 x 13
    // base units; on an 80 x 24 terminal its 68 x 16 grid starts in row 4,
    // column 6 (0-based), its client area in row 7, column 7.
    win16::DialogView view;
    view.style = WS_POPUP | WS_CAPTION;
    view.units = RECT{0, 0, 130, 142};
    view.baseUnitX = 6;
    view.baseUnitY = 13;
    // Client cell (7, 6) = terminal (15, 14) 1-based: units (15, 78).
    EXPECT_EQ(Decode("\x1b[<0;15;14M\x1b[<0;15;14m\x1b[<2;15;14M\x1b[<0;8;8M"
                     "\x1b[<0;7;8M\x1b[<0;8;7M\x1b[<0;73;19M\x1b[<0;74;19M\x1b[<0;73;20M\t",
                     view),
              (std::vector<std::string>{"Click 22,126", "Click 1,9", "Click 196,224", "Tab"}));
}

// A captioned dialog of 40 x 30 units with a checked radio button and a
// push button: a grid of 23 x 7 cells.
win16::DialogView SmallView() {
    win16::DialogView view;
    view.caption = "Title";
    view.style = WS_POPUP | WS_CAPTION;
    view.units = RECT{0, 0, 40, 30};
    win16::ControlView radio;
    radio.className = "button";
    radio.style = BS_RADIOBUTTON;
    radio.text = "&One";
    radio.checked = true;
    radio.units = RECT{2, 0, 30, 10};
    win16::ControlView push = radio;
    push.style = BS_PUSHBUTTON;
    push.text = "Go";
    push.checked = false;
    push.units = RECT{2, 12, 30, 22};
    view.controls = {radio, push};
    return view;
}

// The same drawing without a terminal.
TEST(UiTerminalRender, DrawsFrameCaptionAndControls) {
    win16::DialogView view = SmallView();
    win16::ControlView far = view.controls[1];
    far.units = RECT{1000, 0, 1010, 10};
    far.text = "Hidden";
    view.controls.push_back(far);
    const std::vector<std::string> expected = {
        "+---------------------+",  //
        "|        Title        |",  //
        "+---------------------+",  //
        "| (*) One             |",  //
        "|     [ Go ]          |",  //
        "|                     |",  //
        "+---------------------+",
    };
    EXPECT_EQ(win16::RenderDialogText(view), expected);
}

struct ScreenCase {
    int columns;
    int rows;
    std::vector<std::string> lines;
};

// The dialog in the middle above the status line when the screen holds
// both, else its caption and what it needs; never a part of the dialog.
TEST(UiTerminalRender, ScreenHoldsTheWholeDialogOrSaysWhatItNeeds) {
    const std::vector<ScreenCase> cases = {
        {23,
         8,
         {"+---------------------+",  //
          "|        Title        |",  //
          "+---------------------+",  //
          "| (*) One             |",  //
          "|     [ Go ]          |",  //
          "|                     |",  //
          "+---------------------+",  //
          "Enter OK               "}},
        {40,
         10,
         {std::string(40, ' '),                        //
          "        +---------------------+         ",  //
          "        |        Title        |         ",  //
          "        +---------------------+         ",  //
          "        | (*) One             |         ",  //
          "        |     [ Go ]          |         ",  //
          "        |                     |         ",  //
          "        +---------------------+         ",  //
          std::string(40, ' '),                        //
          "Enter OK                                "}},
        {22,
         8,
         {"        Title         ",  //
          " This dialog needs a  ",  //
          "  terminal of 23 x 8  ",  //
          " or more; this one is ",  //
          "       22 x 8.        ",  //
          "  Enlarge it to see   ",  //
          " the dialog. Its keys ",  //
          "Enter OK              "}},
        {23,
         7,
         {"         Title         ",  //
          "  This dialog needs a  ",  //
          " terminal of 23 x 8 or ",  //
          "   more; this one is   ",  //
          "        23 x 7.        ",  //
          " Enlarge it to see the ",  //
          "Enter OK               "}},
    };
    for (const ScreenCase& c : cases) {
        EXPECT_EQ(win16::RenderTerminalText(SmallView(), c.columns, c.rows), c.lines)
            << c.columns << " x " << c.rows;
    }
}

// A radio button with a tab stop, OK (the default) and Cancel.
win16::DialogView ChoiceView() {
    win16::DialogView view = SmallView();
    view.controls[0].style |= WS_TABSTOP;
    view.controls[0].focused = true;
    win16::ControlView ok = view.controls[1];
    ok.id = IDOK;
    ok.text = "OK";
    ok.style = BS_DEFPUSHBUTTON | WS_TABSTOP;
    win16::ControlView cancel = ok;
    cancel.id = IDCANCEL;
    cancel.text = "&Cancel";
    cancel.style = BS_PUSHBUTTON | WS_TABSTOP;
    view.controls = {view.controls[0], ok, cancel};
    return view;
}

struct LegendCase {
    const char* what;
    std::function<void(win16::DialogView*)> change;
    int columns;
    std::string legend;
};

TEST(UiTerminalRender, StatusLineNamesTheKeysThatActAndWhatFits) {
    auto nothing = [](win16::DialogView*) {};
    const std::vector<LegendCase> cases = {
        {"on a radio button", nothing, 80,
         "Tab next  Shift+Tab previous  Arrows choose  Space select  Enter OK  Esc Cancel"},
        {"one column short: the arrows go first", nothing, 79,
         "Tab next  Shift+Tab previous  Space select  Enter OK  Esc Cancel"},
        {"then Shift+Tab", nothing, 64, "Tab next  Space select  Enter OK  Esc Cancel"},
        {"then Space", nothing, 44, "Tab next  Enter OK  Esc Cancel"},
        {"Enter and Escape stay", nothing, 24, "Enter OK  Esc Cancel"},
        {"the first key alone is cut", nothing, 6, "Enter"},
        {"on Cancel: Enter presses it",
         [](win16::DialogView* v) {
             v->controls[0].focused = false;
             v->controls[2].focused = true;
         },
         80, "Tab next  Shift+Tab previous  Space press  Enter Cancel  Esc Cancel"},
        {"Cancel disabled: no Escape", [](win16::DialogView* v) { v->controls[2].enabled = false; },
         80, "Tab next  Shift+Tab previous  Arrows choose  Space select  Enter OK"},
        {"the default button disabled: no Enter",
         [](win16::DialogView* v) { v->controls[1].enabled = false; }, 80,
         "Tab next  Shift+Tab previous  Arrows choose  Space select  Esc Cancel"},
        {"one tab stop: no Tab",
         [](win16::DialogView* v) {
             v->controls[1].style &= ~WS_TABSTOP;
             v->controls[2].style &= ~WS_TABSTOP;
         },
         80, "Arrows choose  Space select  Enter OK  Esc Cancel"},
        {"no focus", [](win16::DialogView* v) { v->controls[0].focused = false; }, 80,
         "Tab next  Shift+Tab previous  Enter OK  Esc Cancel"},
    };
    for (const LegendCase& c : cases) {
        win16::DialogView view = ChoiceView();
        c.change(&view);
        const std::vector<std::string> screen = win16::RenderTerminalText(view, c.columns, 10);
        std::string legend = screen.back();
        legend.erase(legend.find_last_not_of(' ') + 1);
        EXPECT_EQ(legend, c.legend) << c.what;
    }
}

}  // namespace
