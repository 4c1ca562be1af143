// The terminal front end in a real terminal: the demo runs in a tmux pane,
// keys are sent to it and the pane is read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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
    void Start(const std::string& mode) {
        Shell(Tmux("new-session -d -s t -x 80 -y 24 '" + std::string(DEMO_PATH) + " " + output_ +
                   " " + mode + "'"));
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
    Keys("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ReadFile(output_), "") << "Escape must not close the About box";
    Keys("Enter");
    EXPECT_EQ(WaitForOutput(), "about closed\n");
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

// The same drawing without a terminal.
TEST(UiTerminalRender, DrawsFrameCaptionAndControls) {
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
    win16::ControlView far = push;
    far.units = RECT{1000, 0, 1010, 10};
    far.text = "Hidden";
    view.controls = {radio, push, far};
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

}  // namespace
