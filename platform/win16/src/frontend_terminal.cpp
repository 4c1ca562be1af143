// The terminal front end: draws a dialog with ANSI escape sequences and
// turns the terminal's keys into input events.
//
// Layout: a character column is two dialog units wide and a character row
// twelve dialog units high; a control at (x, y) starts in column x / 2 and
// row (y + 6) / 12 of the dialog's client area, a group box's bottom line
// is in row bottom / 12. The dialog is framed, its caption in a title row,
// and drawn in the middle of the terminal above the status line, the
// bottom row, which names the keys that act. A terminal too small for the
// whole dialog shows what it needs instead. The screen is drawn again when
// the terminal is resized (SIGWINCH).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "win16/win16_frontend.h"

namespace win16 {
namespace {

enum Attr : uint8_t { kNone = 0, kDim = 1, kUnderline = 2, kReverse = 4, kBold = 8 };

struct Cell {
    char ch = ' ';
    uint8_t attr = kNone;
};

class Grid {
public:
    Grid(int width, int height)
        : width_(width), height_(height), cells_(static_cast<size_t>(width * height)) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    void Put(int col, int row, char ch, uint8_t attr) {
        if (col < 0 || row < 0 || col >= width_ || row >= height_)
            return;
        cells_[static_cast<size_t>(row * width_ + col)] = Cell{ch, attr};
    }
    const Cell& At(int col, int row) const {
        return cells_[static_cast<size_t>(row * width_ + col)];
    }
    // Copies `other` with its top left cell at (col, row).
    void Put(int col, int row, const Grid& other) {
        for (int r = 0; r < other.Height(); ++r) {
            for (int c = 0; c < other.Width(); ++c) {
                const Cell& cell = other.At(c, r);
                Put(col + c, row + r, cell.ch, cell.attr);
            }
        }
    }

private:
    int width_;
    int height_;
    std::vector<Cell> cells_;
};

int ColOf(int units) {
    return units / 2;
}
int RowOf(int units) {
    return (units + 6) / 12;
}

// A control's text without its '&' marks, and the position of the
// mnemonic letter in it (or -1).
std::string PlainText(const std::string& text, int* mnemonic) {
    std::string out;
    *mnemonic = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 1 < text.size()) {
            if (text[i + 1] != '&' && *mnemonic < 0)
                *mnemonic = static_cast<int>(out.size());
            ++i;
        }
        out += text[i];
    }
    return out;
}

// Writes `text` from column `col` of `row`, at most `width` characters.
void PutText(Grid* g, int col, int row, const std::string& text, int width, uint8_t attr,
             int mnemonic = -1, int mnemonicOffset = 0) {
    for (int i = 0; i < static_cast<int>(text.size()) && i < width; ++i) {
        uint8_t a = attr;
        if (i == mnemonic + mnemonicOffset && mnemonic >= 0)
            a |= kUnderline;
        g->Put(col + i, row, text[static_cast<size_t>(i)], a);
    }
}

bool IsButtonType(const ControlView& c, DWORD type) {
    return c.className == "button" && (c.style & 0x0F) == type;
}
bool IsRadioView(const ControlView& c) {
    return IsButtonType(c, BS_RADIOBUTTON) || IsButtonType(c, 0x9 /* BS_AUTORADIOBUTTON */);
}
bool IsPushView(const ControlView& c) {
    return IsButtonType(c, BS_PUSHBUTTON) || IsButtonType(c, BS_DEFPUSHBUTTON);
}

// Draws the dialog with its frame into a grid; client cell (0, 0) is grid
// cell (1, top) where top is 1, or 3 with a caption row.
Grid Layout(const DialogView& view) {
    const int clientCols = ColOf(view.units.right) + 1;
    const int clientRows = view.units.bottom / 12 + 1;
    const bool hasCaption = (view.style & WS_CAPTION) == WS_CAPTION;
    const int top = hasCaption ? 3 : 1;
    Grid g(clientCols + 2, clientRows + top + 1);
    // Frame.
    for (int c = 0; c < g.Width(); ++c) {
        g.Put(c, 0, '-', kNone);
        g.Put(c, g.Height() - 1, '-', kNone);
        if (hasCaption)
            g.Put(c, 2, '-', kNone);
    }
    for (int r = 0; r < g.Height(); ++r) {
        const bool line = r == 0 || r == g.Height() - 1 || (hasCaption && r == 2);
        g.Put(0, r, line ? '+' : '|', kNone);
        g.Put(g.Width() - 1, r, line ? '+' : '|', kNone);
    }
    if (hasCaption) {
        const int width = g.Width() - 2;
        const int start = 1 + std::max(0, (width - static_cast<int>(view.caption.size())) / 2);
        for (int c = 1; c < g.Width() - 1; ++c) g.Put(c, 1, ' ', kReverse);
        PutText(&g, start, 1, view.caption, width, kReverse | kBold);
    }
    auto inside = [&](const ControlView& c) {
        return c.visible && ColOf(c.units.left) < clientCols && RowOf(c.units.top) < clientRows;
    };
    // Group boxes first: their frames lie under the controls they hold.
    for (const ControlView& c : view.controls) {
        if (!inside(c) || !IsButtonType(c, BS_GROUPBOX))
            continue;
        const uint8_t attr = c.enabled ? kNone : kDim;
        const int left = 1 + ColOf(c.units.left);
        const int right = 1 + std::min(clientCols - 1, ColOf(c.units.right) - 1);
        const int first = top + RowOf(c.units.top);
        const int last = top + std::min(clientRows - 1, c.units.bottom / 12);
        for (int col = left; col <= right; ++col) {
            g.Put(col, first, '-', attr);
            g.Put(col, last, '-', attr);
        }
        for (int row = first; row <= last; ++row) {
            const char ch = row == first || row == last ? '+' : '|';
            g.Put(left, row, ch, attr);
            g.Put(right, row, ch, attr);
        }
        int mnemonic;
        const std::string text = " " + PlainText(c.text, &mnemonic) + " ";
        PutText(&g, left + 2, first, text, right - left - 3, attr, mnemonic, 1);
    }
    for (const ControlView& c : view.controls) {
        if (!inside(c) || IsButtonType(c, BS_GROUPBOX))
            continue;
        const int col = 1 + ColOf(c.units.left);
        const int row = top + RowOf(c.units.top);
        const int width =
            std::max(1, std::min(clientCols, ColOf(c.units.right)) - ColOf(c.units.left));
        uint8_t attr = c.enabled ? kNone : kDim;
        const uint8_t focus = c.focused ? kReverse : kNone;
        int mnemonic;
        const std::string plain = PlainText(c.text, &mnemonic);
        if (IsRadioView(c)) {
            PutText(&g, col, row, c.checked ? "(*)" : "( )", width, attr);
            PutText(&g, col + 4, row, plain, width - 4, attr | focus, mnemonic);
        } else if (c.className == "button" &&
                   ((c.style & 0x0F) == 0x2 || (c.style & 0x0F) == 0x3)) {
            PutText(&g, col, row, c.checked ? "[X]" : "[ ]", width, attr);
            PutText(&g, col + 4, row, plain, width - 4, attr | focus, mnemonic);
        } else if (c.className == "button") {
            const bool isDefault = (c.style & 0x0F) == BS_DEFPUSHBUTTON;
            const std::string label = (isDefault ? "< " : "[ ") + plain + (isDefault ? " >" : " ]");
            const int start = col + std::max(0, (width - static_cast<int>(label.size())) / 2);
            PutText(&g, start, row, label, width, attr | focus, mnemonic, 2);
        } else {
            const DWORD align = c.style & 0x0F;
            int start = col;
            if (align == SS_CENTER) {
                start = col + std::max(0, (width - static_cast<int>(plain.size())) / 2);
            } else if (align == 0x2 /* SS_RIGHT */) {
                start = col + std::max(0, width - static_cast<int>(plain.size()));
            }
            PutText(&g, start, row, plain, width - (start - col), attr | focus,
                    (c.style & 0x80) ? -1 : mnemonic);
        }
    }
    return g;
}

// ---- The screen: the dialog, or what it needs, and the status line -------

// A terminal's size in character cells.
struct ScreenSize {
    int columns = 80;
    int rows = 24;
};

// The size of the terminal on `fd`; 80 x 24 when it is not known.
ScreenSize SizeOf(int fd) {
    ScreenSize size;
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
    }
    return size;
}

// Where a dialog's grid goes on the screen: in the middle, above the status
// line. `fits` is false when the screen cannot hold the grid and the status
// line; nothing of the dialog is drawn then.
struct Placement {
    bool fits = false;
    int top = 0;
    int left = 0;
};

Placement Place(const Grid& dialog, ScreenSize screen) {
    Placement p;
    p.fits = dialog.Width() <= screen.columns && dialog.Height() + 1 <= screen.rows;
    p.top = std::min((screen.rows - dialog.Height()) / 2, screen.rows - 1 - dialog.Height());
    p.left = (screen.columns - dialog.Width()) / 2;
    return p;
}

// One key of the status line, e.g. "Tab" "next". When the line is too
// narrow, the keys of the highest rank go first.
struct LegendKey {
    std::string key;
    std::string action;
    int rank;
};

const ControlView* FocusedControl(const DialogView& view) {
    for (const ControlView& c : view.controls) {
        if (c.focused)
            return &c;
    }
    return nullptr;
}

// The button Enter presses, as the dialog manager picks it: the focused push
// button, else the default one, else IDOK. Null when there is no such
// control (Enter still sends IDOK then).
const ControlView* EnterButton(const DialogView& view) {
    const ControlView* focused = FocusedControl(view);
    if (focused != nullptr && IsPushView(*focused) && focused->enabled)
        return focused;
    for (const ControlView& c : view.controls) {
        if (IsButtonType(c, BS_DEFPUSHBUTTON))
            return &c;
    }
    return view.Find(IDOK);
}

std::string LabelOf(const ControlView& c) {
    int mnemonic;
    return PlainText(c.text, &mnemonic);
}

// The keys that act on the dialog as it is: Tab and Shift+Tab with two tab
// stops or more, the arrows on a radio button, Space on a button,
// Enter unless its button is disabled, Escape with a Cancel button (without
// one only the dialog's procedure knows what IDCANCEL does).
std::vector<LegendKey> LegendKeys(const DialogView& view) {
    const ControlView* focused = FocusedControl(view);
    int stops = 0;
    for (const ControlView& c : view.controls) stops += c.visible && (c.style & WS_TABSTOP);
    std::vector<LegendKey> keys;
    if (stops >= 2) {
        keys.push_back({"Tab", "next", 2});
        keys.push_back({"Shift+Tab", "previous", 4});
    }
    if (focused != nullptr && focused->enabled && IsRadioView(*focused))
        keys.push_back({"Arrows", "choose", 5});
    if (focused != nullptr && focused->enabled && focused->className == "button" &&
        !IsButtonType(*focused, BS_GROUPBOX)) {
        keys.push_back({"Space",
                        IsRadioView(*focused)  ? "select"
                        : IsPushView(*focused) ? "press"
                                               : "check",
                        3});
    }
    const ControlView* enter = EnterButton(view);
    if (enter == nullptr || enter->enabled)
        keys.push_back({"Enter", enter == nullptr ? "OK" : LabelOf(*enter), 0});
    const ControlView* cancel = view.Find(IDCANCEL);
    if (cancel != nullptr && cancel->enabled)
        keys.push_back({"Esc", LabelOf(*cancel), 1});
    return keys;
}

int LegendWidth(const std::vector<LegendKey>& keys) {
    int width = 0;
    for (const LegendKey& k : keys) {
        width += (width > 0 ? 2 : 0) + static_cast<int>(k.key.size() + 1 + k.action.size());
    }
    return width;
}

// The status line in the bottom row, the key names bold. It leaves the last
// cell free: writing there makes some terminals scroll.
void PutLegend(Grid* screen, const DialogView& view) {
    std::vector<LegendKey> keys = LegendKeys(view);
    const int room = screen->Width() - 1;
    while (keys.size() > 1 && LegendWidth(keys) > room) {
        keys.erase(std::max_element(
            keys.begin(), keys.end(),
            [](const LegendKey& a, const LegendKey& b) { return a.rank < b.rank; }));
    }
    const int row = screen->Height() - 1;
    int col = 0;
    for (const LegendKey& k : keys) {
        if (col > 0)
            col += 2;
        PutText(screen, col, row, k.key, room - col, kBold);
        col += static_cast<int>(k.key.size()) + 1;
        PutText(screen, col, row, k.action, room - col, kNone);
        col += static_cast<int>(k.action.size());
    }
}

// A space that joins two words of a line.
constexpr char kJoiningSpace = '\x01';

// `text` broken into lines of at most `width` characters at spaces (not at
// joining spaces, which become spaces).
std::vector<std::string> WrapWords(const std::string& text, int width) {
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string word = text.substr(at, end - at);
        if (!line.empty() && static_cast<int>(line.size() + 1 + word.size()) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        at = end + 1;
    }
    if (!line.empty())
        lines.push_back(line);
    for (std::string& l : lines) std::replace(l.begin(), l.end(), kJoiningSpace, ' ');
    return lines;
}

std::string SizeText(int columns, int rows) {
    return std::to_string(columns) + kJoiningSpace + 'x' + kJoiningSpace + std::to_string(rows);
}

// In place of a dialog the screen cannot hold: its caption and the size it
// needs, in the middle above the status line.
void PutTooSmall(Grid* screen, const DialogView& view, const Grid& dialog) {
    const int width = std::max(1, screen->Width() - 2);
    std::vector<std::string> lines;
    if (!view.caption.empty())
        lines.push_back(view.caption);
    const std::string need =
        "This dialog needs a terminal of " + SizeText(dialog.Width(), dialog.Height() + 1) +
        " or more; this one is " + SizeText(screen->Width(), screen->Height()) + ".";
    for (const std::string& text :
         {need, std::string("Enlarge it to see the dialog. Its keys work meanwhile.")}) {
        for (const std::string& line : WrapWords(text, width)) lines.push_back(line);
    }
    const int top = std::max(0, (screen->Height() - 1 - static_cast<int>(lines.size())) / 2);
    for (size_t i = 0; i < lines.size() && top + static_cast<int>(i) < screen->Height() - 1; ++i) {
        const int length = static_cast<int>(lines[i].size());
        const uint8_t attr = i == 0 && !view.caption.empty() ? kBold : kNone;
        PutText(screen, std::max(0, (screen->Width() - length) / 2), top + static_cast<int>(i),
                lines[i], screen->Width(), attr);
    }
}

// The whole screen for `view`.
Grid Compose(const DialogView& view, ScreenSize size) {
    Grid screen(std::max(1, size.columns), std::max(1, size.rows));
    const Grid dialog = Layout(view);
    const Placement place = Place(dialog, size);
    if (place.fits) {
        screen.Put(place.left, place.top, dialog);
    } else {
        PutTooSmall(&screen, view, dialog);
    }
    PutLegend(&screen, view);
    return screen;
}

std::vector<std::string> TextLines(const Grid& g) {
    std::vector<std::string> lines;
    for (int r = 0; r < g.Height(); ++r) {
        std::string line;
        for (int c = 0; c < g.Width(); ++c) line += g.At(c, r).ch;
        lines.push_back(line);
    }
    return lines;
}

void WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// The escape sequences that draw `screen` on a cleared terminal, each row
// up to its last cell that shows something.
std::string Escapes(const Grid& screen) {
    std::string out = "\x1b[0m\x1b[2J";
    for (int r = 0; r < screen.Height(); ++r) {
        int end = screen.Width();
        while (end > 0 && screen.At(end - 1, r).ch == ' ' && screen.At(end - 1, r).attr == kNone)
            --end;
        if (end == 0)
            continue;
        out += "\x1b[" + std::to_string(r + 1) + ";1H";
        uint8_t current = kNone;
        for (int c = 0; c < end; ++c) {
            const Cell& cell = screen.At(c, r);
            if (cell.attr != current) {
                out += "\x1b[0";
                if (cell.attr & kBold)
                    out += ";1";
                if (cell.attr & kDim)
                    out += ";2";
                if (cell.attr & kUnderline)
                    out += ";4";
                if (cell.attr & kReverse)
                    out += ";7";
                out += "m";
                current = cell.attr;
            }
            out += cell.ch;
        }
        out += "\x1b[0m";
    }
    return out;
}

// ---- Resizes -------------------------------------------------------------

// SIGWINCH writes a byte into this pipe, and the wait for a key watches its
// other end, so that no resize is lost between two waits.
int resizePipe[2] = {-1, -1};
struct sigaction previousResizeAction;
int resizeWatchers = 0;

void NoteResize(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(resizePipe[1], &byte, 1);
    errno = saved;
}

// Installs the handler for the first watcher; false when it cannot.
bool WatchResizes() {
    if (resizePipe[0] < 0 && ::pipe2(resizePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    if (resizeWatchers == 0) {
        struct sigaction action {};
        action.sa_handler = NoteResize;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;  // other calls go on; the wait sees the pipe
        if (sigaction(SIGWINCH, &action, &previousResizeAction) != 0)
            return false;
    }
    ++resizeWatchers;
    return true;
}

// Puts the previous handler back after the last watcher.
void UnwatchResizes() {
    if (--resizeWatchers == 0)
        sigaction(SIGWINCH, &previousResizeAction, nullptr);
}

// True when the terminal was resized since the last call.
bool TakeResizes() {
    if (resizePipe[0] < 0)
        return false;
    char bytes[64];
    bool resized = false;
    while (::read(resizePipe[0], bytes, sizeof bytes) > 0) resized = true;
    return resized;
}

enum class Wait { Input, Resized, End };

// Waits for input on `fd` or a resize. End when another signal interrupts
// the wait (Ctrl+C with a handler installed).
Wait WaitForInput(int fd) {
    pollfd p[2] = {{fd, POLLIN, 0}, {resizePipe[0], POLLIN, 0}};
    const int ready = ::poll(p, 2, -1);
    if (TakeResizes())
        return Wait::Resized;
    return ready > 0 ? Wait::Input : Wait::End;
}

// Reads one byte; waits at most `timeoutMs` (negative: forever). -1 at
// the end of input or on timeout.
int ReadByte(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, timeoutMs);
    if (ready <= 0)
        return -1;
    unsigned char b;
    const ssize_t n = ::read(fd, &b, 1);
    return n == 1 ? b : -1;
}

// The key of a cursor sequence's final byte (CSI or SS3 form alike).
bool CursorKey(int final, Key* key) {
    switch (final) {
        case 'A':
            *key = Key::Up;
            return true;
        case 'B':
            *key = Key::Down;
            return true;
        case 'C':
            *key = Key::Right;
            return true;
        case 'D':
            *key = Key::Left;
            return true;
        case 'Z':
            *key = Key::BackTab;
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<std::string> RenderDialogText(const DialogView& view) {
    return TextLines(Layout(view));
}

std::vector<std::string> RenderTerminalText(const DialogView& view, int columns, int rows) {
    return TextLines(Compose(view, ScreenSize{columns, rows}));
}

TerminalFrontEnd::TerminalFrontEnd(int inputFd, int outputFd) : input_(inputFd), output_(outputFd) {
    std::memset(&saved_, 0, sizeof saved_);
}

TerminalFrontEnd::~TerminalFrontEnd() {
    if (raw_)
        tcsetattr(input_, TCSANOW, &saved_);
    if (watchingResizes_)
        UnwatchResizes();
}

bool TerminalFrontEnd::Usable() const {
    return ::isatty(input_) != 0;
}

void TerminalFrontEnd::Opened(const DialogView& view) {
    if (!raw_ && ::isatty(input_) && tcgetattr(input_, &saved_) == 0) {
        termios raw = saved_;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(input_, TCSANOW, &raw) == 0)
            raw_ = true;
    }
    if (!watchingResizes_ && ::isatty(output_))
        watchingResizes_ = WatchResizes();
    // Alternate screen, no cursor, mouse buttons reported (SGR form).
    WriteAll(output_, "\x1b[?1049h\x1b[?25l\x1b[?1000h\x1b[?1006h");
    Draw(view);
}

void TerminalFrontEnd::Changed(const DialogView& view) {
    Draw(view);
}

void TerminalFrontEnd::Closed(const DialogView& /*view*/) {
    WriteAll(output_, "\x1b[?1006l\x1b[?1000l\x1b[0m\x1b[?25h\x1b[?1049l");
    if (raw_) {
        tcsetattr(input_, TCSANOW, &saved_);
        raw_ = false;
    }
    if (watchingResizes_) {
        UnwatchResizes();
        watchingResizes_ = false;
    }
}

void TerminalFrontEnd::Draw(const DialogView& view) {
    WriteAll(output_, Escapes(Compose(view, SizeOf(output_))));
}

// A left click at terminal cell (column, row), 1-based, as a click at the
// middle of the dialog units under it, in client pixels. False when the
// cell is not in the client area.
bool ClickOfCell(const DialogView& view, int outputFd, int column, int row, POINT* point) {
    const Grid g = Layout(view);
    const Placement place = Place(g, SizeOf(outputFd));
    if (!place.fits)
        return false;
    const int top = place.top;
    const int left = place.left;
    const int captionRows = (view.style & WS_CAPTION) == WS_CAPTION ? 3 : 1;
    const int clientCol = column - 1 - left - 1;
    const int clientRow = row - 1 - top - captionRows;
    if (clientCol < 0 || clientRow < 0 || clientCol >= g.Width() - 2 ||
        clientRow >= g.Height() - captionRows - 1) {
        return false;
    }
    const int unitX = clientCol * 2 + 1;
    const int unitY = clientRow * 12 + 6;
    point->x = static_cast<int16_t>(unitX * view.baseUnitX / 4);
    point->y = static_cast<int16_t>(unitY * view.baseUnitY / 8);
    return true;
}

bool TerminalFrontEnd::NextEvent(const DialogView& view, InputEvent* event) {
    while (true) {
        const Wait wait = WaitForInput(input_);
        if (wait == Wait::Resized) {
            Draw(view);
            continue;
        }
        if (wait == Wait::End)
            return false;
        const int b = ReadByte(input_, -1);
        if (b < 0 || b == 0x04)
            return false;  // end of input, Ctrl+D
        if (b == '\r' || b == '\n') {
            *event = Press(Key::Enter);
            return true;
        }
        if (b == '\t') {
            *event = Press(Key::Tab);
            return true;
        }
        if (b == ' ') {
            *event = Press(Key::Space);
            return true;
        }
        if (b == 0x1b) {
            const int next = ReadByte(input_, 50);
            if (next < 0 || next == 0x1b) {
                *event = Press(Key::Escape);
                return true;
            }
            if (next == '[') {
                // A mouse report: ESC [ < button ; column ; row M (press) or m.
                int c = ReadByte(input_, 50);
                if (c == '<') {
                    int values[3] = {0, 0, 0};
                    int index = 0;
                    c = ReadByte(input_, 50);
                    while ((c >= '0' && c <= '9') || c == ';') {
                        if (c == ';') {
                            if (++index > 2)
                                break;
                        } else if (values[index] < 10000) {
                            values[index] = values[index] * 10 + (c - '0');
                        }
                        c = ReadByte(input_, 50);
                    }
                    POINT point;
                    if (c == 'M' && values[0] == 0 &&
                        ClickOfCell(view, output_, values[1], values[2], &point)) {
                        *event = ClickAt(point.x, point.y);
                        return true;
                    }
                    continue;  // releases, other buttons, clicks off the dialog
                }
                int final = c;
                while (final >= '0' && final <= '9') final = ReadByte(input_, 50);
                Key key;
                if (!CursorKey(final, &key))
                    continue;  // a key the dialogs do not use
                *event = Press(key);
                return true;
            }
            if (next == 'O') {
                int final = ReadByte(input_, 50);
                while (final >= '0' && final <= '9') final = ReadByte(input_, 50);
                Key key;
                if (!CursorKey(final, &key))
                    continue;  // a key the dialogs do not use
                *event = Press(key);
                return true;
            }
            if (std::isalnum(next)) {  // Alt+letter
                *event = Mnemonic(static_cast<char>(next));
                return true;
            }
            continue;
        }
        if (std::isalnum(b)) {
            *event = Mnemonic(static_cast<char>(b));
            return true;
        }
    }
}

}  // namespace win16
