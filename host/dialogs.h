// dialogs.h - where the module's dialogs appear: the terminal, the front
// ends qvhost puts before it, and the main window that is their parent.
#ifndef QVHOST_DIALOGS_H
#define QVHOST_DIALOGS_H

#include <cstdint>

#ifdef _WIN32
#include "win16/win16.h"
#else
#include "win16/win16_frontend.h"
#endif

namespace host {

#ifdef _WIN32
// Windows shows the module's dialogs itself: this notes, for as long as it
// lives, whether a dialog window was created on this thread.
class DialogWatch {
public:
    DialogWatch();
    ~DialogWatch();
    DialogWatch(const DialogWatch&) = delete;
    DialogWatch& operator=(const DialogWatch&) = delete;
    bool opened() const;

private:
    HHOOK hook_;
};
#else
// Passes everything to a real front end, remembers that a dialog opened,
// and ends the dialog (as Escape) once Ctrl-C was pressed.
class WatchingFrontEnd : public win16::FrontEnd {
public:
    explicit WatchingFrontEnd(win16::FrontEnd* inner) : inner_(inner) {}
    void Opened(const win16::DialogView& view) override;
    void Changed(const win16::DialogView& view) override { inner_->Changed(view); }
    void Closed(const win16::DialogView& view) override { inner_->Closed(view); }
    void Sent(const win16::MessageRecord& message) override { inner_->Sent(message); }
    bool NextEvent(const win16::DialogView& view, win16::InputEvent* event) override;
    bool opened() const { return opened_; }

private:
    win16::FrontEnd* inner_;
    bool opened_ = false;
};

// Without a terminal: prints the dialog as text and presses Enter.
class PrintingFrontEnd : public win16::FrontEnd {
public:
    void Opened(const win16::DialogView& view) override;
    bool NextEvent(const win16::DialogView& view, win16::InputEvent* event) override;

private:
    bool pressed_ = false;
};

#endif  // _WIN32

bool IsTerminal(int fd);

// The terminal the options dialog and the About box are drawn on (on
// Windows always usable: the dialogs are windows).
struct Terminal {
    bool usable = false;
    int input = 0;
    int output = 2;
};

Terminal FindTerminal();

// The host's main window: the dialogs' parent, made on first use.
uint16_t MainWindow();

}  // namespace host

#endif
