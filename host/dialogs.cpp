// The dialogs' front ends.
#include "dialogs.h"

#include <unistd.h>

#include <string>

#include "console.h"
#include "interrupts.h"

namespace host {

// Puts front ends between the module's dialogs and the terminal. WatchingFrontEnd forwards to the
// real front end but answers Escape once interrupted, while PrintingFrontEnd prints the dialog and
// answers Enter. FindTerminal picks the descriptor to draw on, and MainWindow keeps one parent
// window for later calls.
void WatchingFrontEnd::Opened(const win16::DialogView& view) {
    opened_ = true;
    inner_->Opened(view);
}

bool WatchingFrontEnd::NextEvent(const win16::DialogView& view, win16::InputEvent* event) {
    if (Interrupted()) {
        *event = win16::Press(win16::Key::Escape);
        return true;
    }
    return inner_->NextEvent(view, event);
}

void PrintingFrontEnd::Opened(const win16::DialogView& view) {
    for (const std::string& line : win16::RenderDialogText(view)) Report(line);
}

bool PrintingFrontEnd::NextEvent(const win16::DialogView&, win16::InputEvent* event) {
    // The flag is never reset, so one object delivers Enter once, however many dialogs it serves.
    if (pressed_)
        return false;
    pressed_ = true;
    *event = win16::Press(win16::Key::Enter);
    return true;
}

bool IsTerminal(int fd) {
    return isatty(fd) != 0;
}

Terminal FindTerminal() {
    Terminal t;
    t.usable = IsTerminal(0) && (IsTerminal(2) || IsTerminal(1));
    // With standard output redirected, the dialog still goes to standard error.
    t.output = IsTerminal(2) ? 2 : 1;
    return t;
}

uint16_t MainWindow() {
    static uint16_t window = 0;
    if (window == 0) {
        const RECT frame{0, 0, 640, 480};
        window = Win16CreateWindow("qvhost", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, &frame);
    }
    return window;
}

}  // namespace host
