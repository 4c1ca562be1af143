// The terminal front end: draws a dialog with ANSI escape sequences and
// turns the terminal's keys into input events.
//
// Layout: a character column is two dialog units wide and a character row
// twelve dialog units high; a control at (x, y) starts in column x / 2 and
// row (y + 6) / 12 of the dialog's client area, a group box's bottom line
// is in row bottom / 12. The dialog is framed, its caption in a title row,
// and drawn in the middle of the terminal.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
        if (c.className == "button" &&
            ((c.style & 0x0F) == BS_RADIOBUTTON || (c.style & 0x0F) == 0x9)) {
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

void WriteAll(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
        const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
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
    const Grid g = Layout(view);
    std::vector<std::string> lines;
    for (int r = 0; r < g.Height(); ++r) {
        std::string line;
        for (int c = 0; c < g.Width(); ++c) line += g.At(c, r).ch;
        lines.push_back(line);
    }
    return lines;
}

TerminalFrontEnd::TerminalFrontEnd(int inputFd, int outputFd) : input_(inputFd), output_(outputFd) {
    std::memset(&saved_, 0, sizeof saved_);
}

TerminalFrontEnd::~TerminalFrontEnd() {
    if (raw_)
        tcsetattr(input_, TCSANOW, &saved_);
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
}

// Where the dialog's grid goes on the terminal: its top row and left
// column (0-based); the terminal is taken as 80 x 24 when its size is not
// known.
void GridPlace(int outputFd, const Grid& g, int* top, int* left) {
    int rows = 24;
    int cols = 80;
    winsize size{};
    if (::ioctl(outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        cols = size.ws_col;
    }
    *top = std::max(0, (rows - g.Height()) / 2);
    *left = std::max(0, (cols - g.Width()) / 2);
}

void TerminalFrontEnd::Draw(const DialogView& view) {
    const Grid g = Layout(view);
    int top;
    int left;
    GridPlace(output_, g, &top, &left);
    std::string out = "\x1b[0m\x1b[2J";
    for (int r = 0; r < g.Height(); ++r) {
        out += "\x1b[" + std::to_string(top + r + 1) + ";" + std::to_string(left + 1) + "H";
        uint8_t current = kNone;
        for (int c = 0; c < g.Width(); ++c) {
            const Cell& cell = g.At(c, r);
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
    WriteAll(output_, out);
}

// A left click at terminal cell (column, row), 1-based, as a click at the
// middle of the dialog units under it, in client pixels. False when the
// cell is not in the client area.
bool ClickOfCell(const DialogView& view, int outputFd, int column, int row, POINT* point) {
    const Grid g = Layout(view);
    int top;
    int left;
    GridPlace(outputFd, g, &top, &left);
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
