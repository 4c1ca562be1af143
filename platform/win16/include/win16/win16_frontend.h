/* win16_frontend.h - how a program feeds and watches the dialogs of libwin16.
 *
 * The module only makes Windows calls (DialogBox, EndDialog, ...). Who
 * shows a dialog and where its keys and clicks come from is the program's
 * choice: it installs a front end with win16::SetFrontEnd. DialogBox builds
 * the dialog, sends WM_INITDIALOG, tells the front end that the dialog is
 * open, and then asks it for one input event after another, turning each
 * into the messages a Windows 3.x dialog manager sends, until the dialog
 * procedure calls EndDialog or the front end has no more input. When the
 * procedure answers WM_INITDIALOG with TRUE, the focus goes to the first tab
 * stop as Tab would enter it (in a group of radio buttons, its checked one).
 *
 * Input and what it becomes:
 *   Enter        WM_COMMAND with the focused push button's id, else the
 *                default push button's id, else IDOK (1). Nothing when that
 *                button is disabled.
 *   Escape       WM_COMMAND IDCANCEL (2), unless control 2 exists and is
 *                disabled.
 *   Close        WM_CLOSE (the dialog manager's default then sends
 *                WM_COMMAND IDCANCEL when the procedure does not handle it).
 *   Tab/BackTab  focus to the next / previous WS_TABSTOP control that can
 *                take it, wrapping. A group of radio buttons with a tab stop
 *                is one stop, entered at its checked button (at the tab stop
 *                when no checked button can take the focus), and left as a
 *                whole from any of its buttons.
 *   Arrows       focus to the next (Down/Right) or previous (Up/Left)
 *                enabled control of the focused control's group (a group
 *                starts at a WS_GROUP control), wrapping; a radio button
 *                that gets the focus this way and is not checked is clicked
 *                (WM_COMMAND with its id).
 *   Space        clicks the focused button.
 *   Letter       the control whose text has that letter after '&' (case
 *                ignored): a button takes the focus and is clicked; a static
 *                or group box passes the focus to the next enabled tab stop.
 *   Click on an enabled button: it takes the focus and is clicked. A click
 *                anywhere else in the client area (static texts, group
 *                boxes, disabled controls, empty space) is WM_LBUTTONDOWN to
 *                the dialog with the client coordinates in lParam (x low
 *                word, y high word). A click outside the client area does
 *                nothing.
 * A disabled control takes no input. "Clicked" means WM_COMMAND with the
 * control's id in wParam and, in lParam, the control's window in the low
 * word and BN_CLICKED (0) in the high word.
 *
 * Without a front end (none installed, e.g. a program run without a
 * terminal), DialogBox creates nothing, sends no message and returns -1
 * ("the dialog cannot be created"). When the front end's input runs out
 * while the dialog is still open, DialogBox destroys the dialog and returns
 * -1 as well.
 */
#ifndef WIN16_WIN16_FRONTEND_H
#define WIN16_WIN16_FRONTEND_H

#include "win16/win16.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The screen: the desktop window's size, SM_CXSCREEN and SM_CYSCREEN.
 * 640 x 480 until set. Windows that exist keep their places. */
WIN16_API void Win16SetScreenSize(int16_t width, int16_t height);

/* A top-level window of the program, for instance to be the parent of the
 * module's dialogs. `windowRect` is its window rectangle in screen
 * coordinates, frame included; the style decides the frame and so the
 * client area: WS_CAPTION adds a caption of SM_CYCAPTION pixels and a
 * 1-pixel border, WS_BORDER a 1-pixel border, WS_THICKFRAME a frame of
 * SM_CXFRAME x SM_CYFRAME pixels. Its parent (GetParent) is none. Returns 0
 * when the window cannot be made. Destroy it with DestroyWindow. */
WIN16_API HWND Win16CreateWindow(LPCSTR title, DWORD style, const RECT* windowRect);

#ifdef __cplusplus
}

#include <termios.h>

#include <functional>
#include <string>
#include <vector>

namespace win16 {

enum class Key : uint8_t {
    Enter,
    Escape,
    Tab,
    BackTab,  // Shift+Tab
    Up,
    Down,
    Left,
    Right,
    Space,
    Letter,  // a mnemonic letter, plain or with Alt
    Close    // the window's close command
};

// One input event for a dialog.
struct InputEvent {
    enum class Kind : uint8_t {
        Key,           // `key` (and `letter` for Key::Letter)
        ClickControl,  // a left click in the middle of control `controlId`
        ClickPoint,    // a left click at `point`, the dialog's client coordinates
        Inspect        // no input: `inspect` is called with the live dialog
    };
    Kind kind = Kind::Key;
    Key key = Key::Enter;
    char letter = 0;
    int16_t controlId = 0;
    POINT point{0, 0};
    std::function<void(HWND dialog)> inspect;
};

inline InputEvent Press(Key key) {
    InputEvent e;
    e.kind = InputEvent::Kind::Key;
    e.key = key;
    return e;
}
inline InputEvent Mnemonic(char letter) {
    InputEvent e = Press(Key::Letter);
    e.letter = letter;
    return e;
}
inline InputEvent Click(int16_t controlId) {
    InputEvent e;
    e.kind = InputEvent::Kind::ClickControl;
    e.controlId = controlId;
    return e;
}
inline InputEvent ClickAt(int16_t x, int16_t y) {
    InputEvent e;
    e.kind = InputEvent::Kind::ClickPoint;
    e.point = POINT{x, y};
    return e;
}
// Runs `check` with the dialog's handle between two inputs, e.g. to read its
// controls with GetDlgItemText, IsDlgButtonChecked, IsWindowEnabled.
inline InputEvent Inspect(std::function<void(HWND dialog)> check) {
    InputEvent e;
    e.kind = InputEvent::Kind::Inspect;
    e.inspect = std::move(check);
    return e;
}

// What a control looks like at one moment.
struct ControlView {
    HWND window = 0;
    int16_t id = 0;
    std::string className;  // "button", "static", "edit", "listbox", "scrollbar", "combobox"
                            // or the template's class name
    DWORD style = 0;        // including WS_DISABLED while disabled
    std::string text;       // with its '&' marks
    bool checked = false;   // buttons: BST_CHECKED
    bool enabled = true;
    bool visible = true;
    bool focused = false;
    RECT rect{0, 0, 0, 0};   // in the dialog's client coordinates, pixels
    RECT units{0, 0, 0, 0};  // the template's position and size in dialog units
                             // (left, top, left + width, top + height)
};

// What a dialog looks like at one moment.
struct DialogView {
    HWND dialog = 0;
    HWND parent = 0;
    std::string caption;
    DWORD style = 0;
    RECT windowRect{0, 0, 0, 0};  // screen coordinates, frame included
    RECT clientRect{0, 0, 0, 0};  // the client area in screen coordinates
    RECT units{0, 0, 0, 0};       // the template's size in dialog units (0, 0, cx, cy)
    int16_t baseUnitX = 0;        // the dialog font's base units, pixels
    int16_t baseUnitY = 0;
    std::vector<ControlView> controls;  // in template order
    bool ended = false;                 // EndDialog was called
    int16_t result = 0;                 // the value given to EndDialog

    // Null when the dialog has no control with that id.
    const ControlView* Find(int16_t id) const {
        for (const ControlView& c : controls) {
            if (c.id == id)
                return &c;
        }
        return nullptr;
    }
};

// One message sent to a dialog procedure, with its answer.
struct MessageRecord {
    HWND dialog = 0;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    BOOL answer = FALSE;
    bool operator==(const MessageRecord&) const = default;
};

class WIN16_API FrontEnd {
public:
    virtual ~FrontEnd();
    // The dialog has been built and initialised and is about to take input.
    virtual void Opened(const DialogView& view);
    // The dialog changed after an input event (checks, texts, focus, place).
    virtual void Changed(const DialogView& view);
    // The next input event; false when there is no more input (the dialog
    // then ends and DialogBox returns -1).
    virtual bool NextEvent(const DialogView& view, InputEvent* event) = 0;
    // The dialog is about to be destroyed; `view` is its last look.
    virtual void Closed(const DialogView& view);
    // Every message sent to a dialog procedure, WM_INITDIALOG included.
    virtual void Sent(const MessageRecord& message);
};

// Installs the front end for every later DialogBox (not owned; null = none).
WIN16_API void SetFrontEnd(FrontEnd* frontEnd);
WIN16_API FrontEnd* CurrentFrontEnd();

// Installs a front end for a scope and puts the previous one back after.
class ScopedFrontEnd {
public:
    explicit ScopedFrontEnd(FrontEnd* frontEnd) : previous_(CurrentFrontEnd()) {
        SetFrontEnd(frontEnd);
    }
    ~ScopedFrontEnd() { SetFrontEnd(previous_); }
    ScopedFrontEnd(const ScopedFrontEnd&) = delete;
    ScopedFrontEnd& operator=(const ScopedFrontEnd&) = delete;

private:
    FrontEnd* previous_;
};

// Input from a list, for tests. Dialogs run one after another take their
// input from the same list, in order.
class WIN16_API ScriptedFrontEnd : public FrontEnd {
public:
    ScriptedFrontEnd() = default;
    explicit ScriptedFrontEnd(std::vector<InputEvent> events);
    void Add(InputEvent event);

    bool NextEvent(const DialogView& view, InputEvent* event) override;
    void Opened(const DialogView& view) override;
    void Changed(const DialogView& view) override;
    void Closed(const DialogView& view) override;
    void Sent(const MessageRecord& message) override;

    // Events not yet used.
    size_t Remaining() const { return events_.size() - next_; }
    // The first and last look of every dialog run so far, in order.
    const std::vector<DialogView>& OpenedViews() const { return opened_; }
    const std::vector<DialogView>& ClosedViews() const { return closed_; }
    // The look after every input event that left the dialog open.
    const std::vector<DialogView>& ChangedViews() const { return changed_; }
    // Every message sent to a dialog procedure so far.
    const std::vector<MessageRecord>& Messages() const { return messages_; }

private:
    std::vector<InputEvent> events_;
    size_t next_ = 0;
    std::vector<DialogView> opened_;
    std::vector<DialogView> closed_;
    std::vector<DialogView> changed_;
    std::vector<MessageRecord> messages_;
};

// A dialog drawn on a text terminal (ANSI/VT100 output), keys read from it.
// Each dialog unit column is half a character cell and each character row
// holds twelve dialog units, so the templates' layout keeps its shape.
// Shown: the frame and caption, group boxes, radio buttons as "( )" and
// "(*)", push buttons as "[ text ]" (the default one "< text >"), static
// texts, mnemonic letters underlined, disabled controls dimmed, the focus
// in reverse video. Controls outside the dialog are not shown.
// The dialog is drawn in the middle of the terminal; the bottom row, below
// it, is a status line naming the keys that act as things stand (Tab and
// Shift+Tab with two tab stops or more, the arrows on a radio button, Space
// on a button, Enter with the button it presses unless that is disabled,
// Escape only when there is an enabled Cancel button, IDCANCEL), the least
// needed left out when the line is too narrow. A terminal too small for the
// dialog and the status line shows, instead of a part of the dialog, its
// caption and the size it needs; its keys keep working. The screen is drawn
// again when the terminal is resized: while a dialog runs on a terminal
// output, SIGWINCH has the front end's handler (installed with SA_RESTART,
// the previous one put back after).
// Keys: Enter, Escape, Tab, Shift+Tab, arrows, Space, letters (plain or
// Alt+letter) as mnemonics; Ctrl+D, the end of input or a wait for a key
// interrupted by a signal other than SIGWINCH (Ctrl+C with a handler
// installed) ends the input, so the dialog ends with -1. The input need not
// be a terminal (a pipe works).
// Mouse: the terminal is asked to report buttons (xterm SGR reports); a
// left press on a cell of the client area is a click at the middle of the
// dialog units under that cell (none while the dialog is not shown).
// While a dialog runs the terminal is in raw mode (no echo, no line
// buffering; signals such as Ctrl+C are kept); it is restored after.
class WIN16_API TerminalFrontEnd : public FrontEnd {
public:
    explicit TerminalFrontEnd(int inputFd = 0, int outputFd = 1);
    ~TerminalFrontEnd() override;

    // True when the input is a terminal.
    bool Usable() const;

    void Opened(const DialogView& view) override;
    void Changed(const DialogView& view) override;
    bool NextEvent(const DialogView& view, InputEvent* event) override;
    void Closed(const DialogView& view) override;

private:
    void Draw(const DialogView& view);
    int input_;
    int output_;
    bool raw_ = false;
    struct termios saved_;  // the terminal settings to restore
    bool watchingResizes_ = false;
};

// Draws `view` as the terminal front end does, as lines of plain text
// without escape sequences (so without dimming, underlines or the focus).
// Used by tests and for logging.
WIN16_API std::vector<std::string> RenderDialogText(const DialogView& view);
// The whole screen of `columns` x `rows` cells as the terminal front end
// draws it for `view`, as lines of plain text: the dialog (or, when it does
// not fit, what it needs) and the status line.
WIN16_API std::vector<std::string> RenderTerminalText(const DialogView& view, int columns,
                                                      int rows);

}  // namespace win16

#endif /* __cplusplus */

#endif /* WIN16_WIN16_FRONTEND_H */
