// The dialog manager: DialogBox builds a modal dialog from a 16-bit dialog
// template, runs it with the input of the installed front end, and the
// dialog-item calls (GetDlgItem, CheckRadioButton, ...) work on its
// controls. See win16_frontend.h for what each input becomes.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "user_internal.h"
#include "win16/win16.h"
#include "win16/win16_frontend.h"

namespace win16 {
namespace {

FrontEnd* frontEnd = nullptr;
// The dialogs being run, innermost last.
std::vector<HWND> running;

// ---- Templates -----------------------------------------------------------

struct ItemTemplate {
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    int16_t id = 0;
    DWORD style = 0;
    std::string className;
    std::string text;
};

struct DialogTemplate {
    DWORD style = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    int16_t points = 0;
    std::string face;
    std::vector<ItemTemplate> items;
};

// Reads a 16-bit dialog template: style (32 bits), item count (8), x, y,
// cx, cy (16 each), menu, class and caption (strings; a menu or class may
// be 0xFF and a 16-bit number), with DS_SETFONT the point size (16) and the
// face name; then per item x, y, cx, cy, id (16 each), style (32), class (a
// byte 0x80 + n for a predefined class, else a string), text (a string, or
// 0xFF and a number), the size of its creation data (8) and that data.
class TemplateReader {
public:
    TemplateReader(const BYTE* data, DWORD size) : p_(data), end_(data + size) {}

    bool Read(DialogTemplate* t) {
        uint8_t count = 0;
        if (!U32(&t->style) || !U8(&count) || !S16(&t->x) || !S16(&t->y) || !S16(&t->cx) ||
            !S16(&t->cy)) {
            return false;
        }
        std::string menu, className;
        if (!NameOrOrdinal(&menu) || !NameOrOrdinal(&className) || !String(&t->caption)) {
            return false;
        }
        if (t->style & DS_SETFONT) {
            if (!S16(&t->points) || !String(&t->face))
                return false;
        }
        for (int i = 0; i < count; ++i) {
            ItemTemplate item;
            if (!S16(&item.x) || !S16(&item.y) || !S16(&item.cx) || !S16(&item.cy) ||
                !S16(&item.id) || !U32(&item.style)) {
                return false;
            }
            uint8_t classByte = 0;
            if (p_ >= end_)
                return false;
            if (*p_ & 0x80) {
                U8(&classByte);
                static const char* const kClasses[] = {"button",  "edit",      "static",
                                                       "listbox", "scrollbar", "combobox"};
                if (classByte - 0x80 >= 6)
                    return false;
                item.className = kClasses[classByte - 0x80];
            } else if (!String(&item.className)) {
                return false;
            }
            if (!NameOrOrdinal(&item.text))
                return false;
            uint8_t extra = 0;
            if (!U8(&extra) || end_ - p_ < extra)
                return false;
            p_ += extra;
            t->items.push_back(item);
        }
        return true;
    }

private:
    bool U8(uint8_t* v) {
        if (end_ - p_ < 1)
            return false;
        *v = *p_++;
        return true;
    }
    bool S16(int16_t* v) {
        if (end_ - p_ < 2)
            return false;
        *v = static_cast<int16_t>(p_[0] | p_[1] << 8);
        p_ += 2;
        return true;
    }
    bool U32(DWORD* v) {
        if (end_ - p_ < 4)
            return false;
        *v = static_cast<DWORD>(p_[0]) | static_cast<DWORD>(p_[1]) << 8 |
             static_cast<DWORD>(p_[2]) << 16 | static_cast<DWORD>(p_[3]) << 24;
        p_ += 4;
        return true;
    }
    bool String(std::string* s) {
        const void* zero = std::memchr(p_, 0, static_cast<size_t>(end_ - p_));
        if (zero == nullptr)
            return false;
        const BYTE* z = static_cast<const BYTE*>(zero);
        s->assign(reinterpret_cast<const char*>(p_), static_cast<size_t>(z - p_));
        p_ = z + 1;
        return true;
    }
    bool NameOrOrdinal(std::string* s) {
        if (p_ < end_ && *p_ == 0xFF) {
            if (end_ - p_ < 3)
                return false;
            *s = "#" + std::to_string(p_[1] | p_[2] << 8);
            p_ += 3;
            return true;
        }
        return String(s);
    }

    const BYTE* p_;
    const BYTE* end_;
};

// Base units of a dialog font in pixels (VGA, 96 dots per inch): the
// system font without DS_SETFONT, 6 x 13 for an 8-point face (Helv, MS Sans
// Serif), others scaled by their height.
void BaseUnits(const DialogTemplate& t, int16_t* x, int16_t* y) {
    if (!(t.style & DS_SETFONT)) {
        *x = 8;
        *y = 16;
        return;
    }
    if (t.points == 8) {
        *x = 6;
        *y = 13;
        return;
    }
    const int height = (t.points * 96 + 36) / 72 + 2;
    *y = static_cast<int16_t>(height);
    *x = static_cast<int16_t>((height * 6 + 6) / 13);
}

// Dialog units to pixels, rounded as MulDiv rounds.
int16_t UnitsToPixels(int16_t units, int16_t base, int16_t per) {
    const int product = units * base;
    const int rounded = product >= 0 ? (product + per / 2) / per : -((-product + per / 2) / per);
    return static_cast<int16_t>(rounded);
}

// ---- Records -------------------------------------------------------------

Window* DialogOf(HWND dialog) {
    Window* w = Windows().Find(dialog);
    return w != nullptr && w->kind == WindowKind::Dialog ? w : nullptr;
}

HWND ItemOf(HWND dialog, int16_t id) {
    Window* d = DialogOf(dialog);
    if (d == nullptr)
        return 0;
    const std::vector<HWND> children = d->children;
    for (HWND child : children) {
        Window* c = Windows().Find(child);
        if (c != nullptr && c->id == id)
            return child;
    }
    return 0;
}

bool IsButton(const Window& w) {
    return w.className == "button";
}
bool IsPushButton(const Window& w) {
    return IsButton(w) &&
           (ButtonType(w.style) == BS_PUSHBUTTON || ButtonType(w.style) == BS_DEFPUSHBUTTON);
}
bool IsRadio(const Window& w) {
    return IsButton(w) && (ButtonType(w.style) == BS_RADIOBUTTON ||
                           ButtonType(w.style) == 0x9 /* BS_AUTORADIOBUTTON */);
}
bool IsGroupBox(const Window& w) {
    return IsButton(w) && ButtonType(w.style) == BS_GROUPBOX;
}
// Controls that can hold the focus (statics and group boxes cannot).
bool TakesFocus(const Window& w) {
    return !IsGroupBox(w) && w.className != "static" && (w.style & WS_VISIBLE) &&
           !(w.style & WS_DISABLED);
}
bool Usable(const Window& w) {
    return (w.style & WS_VISIBLE) && !(w.style & WS_DISABLED);
}

// The controls of one group: from a WS_GROUP control (or the first) up to
// the next WS_GROUP control, indices into the dialog's children.
struct Group {
    int first;
    int last;
};

bool StartsGroup(HWND child) {
    Window* c = Windows().Find(child);
    return c == nullptr || (c->style & WS_GROUP);
}

Group GroupAt(const std::vector<HWND>& children, int at) {
    int first = at;
    while (first > 0 && !StartsGroup(children[static_cast<size_t>(first)])) --first;
    int last = at;
    const int n = static_cast<int>(children.size());
    while (last + 1 < n && !StartsGroup(children[static_cast<size_t>(last + 1)])) ++last;
    return Group{first, last};
}

// The mnemonic letter of a text (after a single '&'), upper case, or 0.
char MnemonicOf(const std::string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '&') {
            if (text[i + 1] == '&') {
                ++i;
                continue;
            }
            return static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
        }
    }
    return 0;
}

ControlView ViewOf(HWND handle, const Window& w, HWND focus) {
    ControlView v;
    v.window = handle;
    v.id = w.id;
    v.className = w.className;
    v.style = w.style;
    v.text = w.text;
    v.checked = w.checked;
    v.enabled = !(w.style & WS_DISABLED);
    v.visible = (w.style & WS_VISIBLE) != 0;
    v.focused = handle == focus;
    v.rect = w.rect;
    v.units = w.units;
    return v;
}

DialogView ViewOfDialog(HWND dialog) {
    DialogView view;
    Window* d = DialogOf(dialog);
    if (d == nullptr)
        return view;
    view.dialog = dialog;
    view.parent = d->parent;
    view.caption = d->text;
    view.style = d->style;
    view.windowRect = d->rect;
    view.units = d->units;
    view.baseUnitX = d->baseUnitX;
    view.baseUnitY = d->baseUnitY;
    view.ended = d->ended;
    view.result = d->result;
    const HWND focus = d->focus;
    const std::vector<HWND> children = d->children;
    RECT client;
    GetClientRect(dialog, &client);
    const POINT origin = ClientOrigin(dialog);
    view.clientRect = RECT{origin.x, origin.y, static_cast<int16_t>(origin.x + client.right),
                           static_cast<int16_t>(origin.y + client.bottom)};
    for (HWND child : children) {
        if (Window* c = Windows().Find(child))
            view.controls.push_back(ViewOf(child, *c, focus));
    }
    return view;
}

// ---- Messages ------------------------------------------------------------

BOOL Send(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* d = DialogOf(dialog);
    if (d == nullptr || d->proc == nullptr)
        return FALSE;
    DLGPROC proc = d->proc;
    const BOOL answer = proc(dialog, message, wParam, lParam);
    if (frontEnd != nullptr)
        frontEnd->Sent(MessageRecord{dialog, message, wParam, lParam, answer});
    return answer;
}

LPARAM MakeLong(uint16_t low, uint16_t high) {
    return static_cast<LPARAM>(static_cast<uint32_t>(low) | static_cast<uint32_t>(high) << 16);
}

// WM_COMMAND for control `id` (window `control`, possibly none).
void Command(HWND dialog, int16_t id, HWND control) {
    Send(dialog, WM_COMMAND, static_cast<WPARAM>(id), MakeLong(control, BN_CLICKED));
}

// A button is clicked: automatic buttons change their check first, then
// the dialog hears of it.
void ClickButton(HWND dialog, HWND button) {
    Window* b = Windows().Find(button);
    if (b == nullptr)
        return;
    const int16_t id = b->id;
    const DWORD type = ButtonType(b->style);
    if (type == 0x9) {  // BS_AUTORADIOBUTTON: check it, uncheck its group
        Window* d = DialogOf(dialog);
        if (d != nullptr) {
            const std::vector<HWND> children = d->children;
            const auto at = std::find(children.begin(), children.end(), button);
            if (at != children.end()) {
                const Group group = GroupAt(children, static_cast<int>(at - children.begin()));
                for (int i = group.first; i <= group.last; ++i) {
                    Window* c = Windows().Find(children[static_cast<size_t>(i)]);
                    if (c != nullptr && IsRadio(*c))
                        c->checked = children[static_cast<size_t>(i)] == button;
                }
            }
        }
    } else if (type == 0x3) {  // BS_AUTOCHECKBOX
        b->checked = !b->checked;
    }
    Command(dialog, id, button);
}

void SetFocusTo(HWND dialog, HWND control) {
    if (Window* d = DialogOf(dialog))
        d->focus = control;
}

// Index of the focused control, or -1.
int FocusIndex(const Window& d) {
    for (size_t i = 0; i < d.children.size(); ++i) {
        if (d.children[i] == d.focus)
            return static_cast<int>(i);
    }
    return -1;
}

// Where the focus goes when the tab stop at `at` is reached, or 0 when it
// cannot take it. A radio button's group is one stop: it is entered at its
// checked button, or at the tab stop itself when no checked button can take
// the focus; a disabled tab stop still makes its group a stop.
HWND TabTarget(const std::vector<HWND>& children, int at) {
    const HWND stop = children[static_cast<size_t>(at)];
    Window* c = Windows().Find(stop);
    if (c == nullptr || !(c->style & WS_TABSTOP))
        return 0;
    if (IsRadio(*c)) {
        const Group group = GroupAt(children, at);
        for (int i = group.first; i <= group.last; ++i) {
            Window* r = Windows().Find(children[static_cast<size_t>(i)]);
            if (r != nullptr && IsRadio(*r) && r->checked && TakesFocus(*r))
                return children[static_cast<size_t>(i)];
        }
    }
    return TakesFocus(*c) ? stop : HWND{0};
}

// Tab / Shift+Tab: the next or previous tab stop that can take the focus,
// wrapping. The focused radio button's group is left as a whole.
void MoveTab(HWND dialog, int step) {
    Window* d = DialogOf(dialog);
    if (d == nullptr || d->children.empty())
        return;
    const std::vector<HWND> children = d->children;
    const int n = static_cast<int>(children.size());
    int start = FocusIndex(*d);
    if (start < 0) {
        start = step > 0 ? n - 1 : 0;
    } else if (Window* f = Windows().Find(d->focus); f != nullptr && IsRadio(*f)) {
        const Group group = GroupAt(children, start);
        start = step > 0 ? group.last : group.first;
    }
    for (int k = 1; k <= n; ++k) {
        const HWND target = TabTarget(children, ((start + step * k) % n + n) % n);
        if (target != 0) {
            SetFocusTo(dialog, target);
            return;
        }
    }
}

// Arrows: the next or previous control of the focused control's group that
// can take the focus, wrapping; an unchecked radio button reached this way
// is clicked.
void MoveInGroup(HWND dialog, int step) {
    Window* d = DialogOf(dialog);
    if (d == nullptr)
        return;
    const int at = FocusIndex(*d);
    if (at < 0)
        return;
    const std::vector<HWND> children = d->children;
    const Group group = GroupAt(children, at);
    const int size = group.last - group.first + 1;
    for (int k = 1; k < size; ++k) {
        const int i = group.first + (((at - group.first) + step * k) % size + size) % size;
        const HWND target = children[static_cast<size_t>(i)];
        Window* c = Windows().Find(target);
        if (c == nullptr || !TakesFocus(*c))
            continue;
        SetFocusTo(dialog, target);
        if (IsRadio(*c) && !c->checked)
            ClickButton(dialog, target);
        return;
    }
}

// The default push button's id, or IDOK when there is none.
int16_t DefaultId(const Window& d) {
    for (HWND child : d.children) {
        Window* c = Windows().Find(child);
        if (c != nullptr && IsButton(*c) && ButtonType(c->style) == BS_DEFPUSHBUTTON)
            return c->id;
    }
    return IDOK;
}

void PressEnter(HWND dialog) {
    Window* d = DialogOf(dialog);
    if (d == nullptr)
        return;
    if (Window* f = Windows().Find(d->focus)) {
        if (IsPushButton(*f) && Usable(*f)) {
            ClickButton(dialog, d->focus);
            return;
        }
    }
    const int16_t id = DefaultId(*d);
    const HWND button = ItemOf(dialog, id);
    if (Window* b = Windows().Find(button)) {
        if (!Usable(*b))
            return;
    }
    Command(dialog, id, button);
}

void PressEscape(HWND dialog) {
    const HWND button = ItemOf(dialog, IDCANCEL);
    if (Window* b = Windows().Find(button)) {
        if (!Usable(*b))
            return;
    }
    Command(dialog, IDCANCEL, button);
}

void PressMnemonic(HWND dialog, char letter) {
    Window* d = DialogOf(dialog);
    if (d == nullptr)
        return;
    const char wanted = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    if (wanted == 0)
        return;
    const std::vector<HWND> children = d->children;
    const int n = static_cast<int>(children.size());
    const int start = FocusIndex(*d);
    for (int k = 1; k <= n; ++k) {
        const int i = ((start + k) % n + n) % n;
        const HWND target = children[static_cast<size_t>(i)];
        Window* c = Windows().Find(target);
        if (c == nullptr || !Usable(*c) || MnemonicOf(c->text) != wanted)
            continue;
        if (IsButton(*c) && !IsGroupBox(*c)) {
            SetFocusTo(dialog, target);
            ClickButton(dialog, target);
            return;
        }
        // A label: the focus goes to the next control that can take it.
        for (int j = 1; j < n; ++j) {
            const HWND next = children[static_cast<size_t>((i + j) % n)];
            Window* m = Windows().Find(next);
            if (m != nullptr && TakesFocus(*m)) {
                SetFocusTo(dialog, next);
                return;
            }
        }
        return;
    }
}

bool Contains(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A click at a point of the client area. Controls are searched from the
// top of the stacking order (the first in the template); statics and group
// boxes let clicks through, disabled controls take none.
void ClickPoint(HWND dialog, POINT point) {
    Window* d = DialogOf(dialog);
    if (d == nullptr)
        return;
    RECT client;
    GetClientRect(dialog, &client);
    if (!Contains(client, point))
        return;
    const std::vector<HWND> children = d->children;
    for (HWND child : children) {
        Window* c = Windows().Find(child);
        if (c == nullptr || !(c->style & WS_VISIBLE) || !Contains(c->rect, point))
            continue;
        if (c->className == "static" || IsGroupBox(*c))
            continue;
        if (c->style & WS_DISABLED)
            break;
        if (IsButton(*c)) {
            SetFocusTo(dialog, child);
            ClickButton(dialog, child);
            return;
        }
        SetFocusTo(dialog, child);
        return;
    }
    Send(dialog, WM_LBUTTONDOWN, 0x0001 /* MK_LBUTTON */,
         MakeLong(static_cast<uint16_t>(point.x), static_cast<uint16_t>(point.y)));
}

void Handle(HWND dialog, const InputEvent& event) {
    switch (event.kind) {
        case InputEvent::Kind::Inspect:
            if (event.inspect)
                event.inspect(dialog);
            return;
        case InputEvent::Kind::ClickControl: {
            Window* c = Windows().Find(ItemOf(dialog, event.controlId));
            if (c == nullptr)
                return;
            const POINT centre{static_cast<int16_t>((c->rect.left + c->rect.right) / 2),
                               static_cast<int16_t>((c->rect.top + c->rect.bottom) / 2)};
            ClickPoint(dialog, centre);
            return;
        }
        case InputEvent::Kind::ClickPoint:
            ClickPoint(dialog, event.point);
            return;
        case InputEvent::Kind::Key:
            break;
    }
    Window* d = DialogOf(dialog);
    if (d == nullptr)
        return;
    switch (event.key) {
        case Key::Enter:
            PressEnter(dialog);
            break;
        case Key::Escape:
            PressEscape(dialog);
            break;
        case Key::Close:
            if (!Send(dialog, WM_CLOSE, 0, 0))
                PressEscape(dialog);
            break;
        case Key::Tab:
            MoveTab(dialog, 1);
            break;
        case Key::BackTab:
            MoveTab(dialog, -1);
            break;
        case Key::Down:
        case Key::Right:
            MoveInGroup(dialog, 1);
            break;
        case Key::Up:
        case Key::Left:
            MoveInGroup(dialog, -1);
            break;
        case Key::Space: {
            Window* f = Windows().Find(d->focus);
            if (f != nullptr && IsButton(*f) && !IsGroupBox(*f) && Usable(*f)) {
                ClickButton(dialog, d->focus);
            }
            break;
        }
        case Key::Letter:
            PressMnemonic(dialog, event.letter);
            break;
    }
}

// Builds the dialog window and its controls; 0 when the template is bad.
HWND Build(const DialogTemplate& t, HWND parent, DLGPROC proc) {
    Desktop();  // made now, so that no window is added while a procedure runs
    Window d;
    d.kind = WindowKind::Dialog;
    d.className = "dialog";
    d.parent = parent;
    d.style = t.style;
    d.text = t.caption;
    d.proc = proc;
    BaseUnits(t, &d.baseUnitX, &d.baseUnitY);
    d.insets = FrameInsets(t.style);
    d.units = RECT{0, 0, t.cx, t.cy};
    // The template's position is relative to the owner's client area.
    POINT origin{0, 0};
    if (parent != 0 && !(t.style & 0x01 /* DS_ABSALIGN */))
        origin = ClientOrigin(parent);
    const int16_t left = static_cast<int16_t>(origin.x + UnitsToPixels(t.x, d.baseUnitX, 4));
    const int16_t top = static_cast<int16_t>(origin.y + UnitsToPixels(t.y, d.baseUnitY, 8));
    const int16_t width =
        static_cast<int16_t>(UnitsToPixels(t.cx, d.baseUnitX, 4) + d.insets.left + d.insets.right);
    const int16_t height =
        static_cast<int16_t>(UnitsToPixels(t.cy, d.baseUnitY, 8) + d.insets.top + d.insets.bottom);
    d.rect =
        RECT{left, top, static_cast<int16_t>(left + width), static_cast<int16_t>(top + height)};
    const int16_t baseX = d.baseUnitX;
    const int16_t baseY = d.baseUnitY;
    const HWND dialog = Windows().Add(d);
    if (dialog == 0)
        return 0;
    std::vector<HWND> children;
    for (const ItemTemplate& item : t.items) {
        Window c;
        c.kind = WindowKind::Control;
        c.parent = dialog;
        c.className = item.className;
        c.style = item.style;
        c.text = item.text;
        c.id = item.id;
        c.units = RECT{item.x, item.y, static_cast<int16_t>(item.x + item.cx),
                       static_cast<int16_t>(item.y + item.cy)};
        c.rect = RECT{UnitsToPixels(item.x, baseX, 4), UnitsToPixels(item.y, baseY, 8),
                      UnitsToPixels(static_cast<int16_t>(item.x + item.cx), baseX, 4),
                      UnitsToPixels(static_cast<int16_t>(item.y + item.cy), baseY, 8)};
        const HWND child = Windows().Add(c);
        if (child == 0) {
            for (HWND made : children) Windows().Remove(made);
            Windows().Remove(dialog);
            return 0;
        }
        children.push_back(child);
    }
    if (Window* made = DialogOf(dialog))
        made->children = children;
    return dialog;
}

// Where the focus goes first: the first tab stop that can take it (in a
// group of radio buttons, its checked button), or 0.
HWND FirstTabStop(HWND dialog) {
    Window* d = DialogOf(dialog);
    if (d == nullptr)
        return 0;
    const std::vector<HWND> children = d->children;
    for (int i = 0; i < static_cast<int>(children.size()); ++i) {
        if (const HWND target = TabTarget(children, i))
            return target;
    }
    return 0;
}

}  // namespace

FrontEnd::~FrontEnd() = default;
void FrontEnd::Opened(const DialogView&) {}
void FrontEnd::Changed(const DialogView&) {}
void FrontEnd::Closed(const DialogView&) {}
void FrontEnd::Sent(const MessageRecord&) {}

void SetFrontEnd(FrontEnd* fe) {
    frontEnd = fe;
}
FrontEnd* CurrentFrontEnd() {
    return frontEnd;
}

}  // namespace win16

using win16::Window;
using win16::Windows;

extern "C" int16_t DialogBox(HINSTANCE instance, LPCSTR templateName, HWND parent,
                             DLGPROC dialogProc) {
    win16::FrontEnd* fe = win16::frontEnd;
    if (fe == nullptr || dialogProc == nullptr || templateName == nullptr)
        return -1;
    if (parent != 0 && !IsWindow(parent))
        return -1;
    const HRSRC found = FindResource(instance, templateName, RT_DIALOG);
    if (found == 0)
        return -1;
    const HGLOBAL loaded = LoadResource(instance, found);
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(loaded));
    if (bytes == nullptr)
        return -1;
    win16::DialogTemplate t;
    win16::TemplateReader reader(bytes, SizeofResource(instance, found));
    const bool readable = reader.Read(&t);
    GlobalUnlock(loaded);
    if (!readable)
        return -1;

    const HWND dialog = win16::Build(t, parent, dialogProc);
    if (dialog == 0)
        return -1;
    win16::running.push_back(dialog);
    const HWND first = win16::FirstTabStop(dialog);
    if (win16::Send(dialog, WM_INITDIALOG, first, 0)) {
        // The procedure left the focus to the dialog manager; it goes to
        // the first tab stop that can still take it.
        win16::SetFocusTo(dialog, win16::FirstTabStop(dialog));
    }

    bool ended = false;
    int16_t result = -1;
    auto check = [&]() {
        if (Window* d = win16::DialogOf(dialog)) {
            ended = d->ended;
            result = d->result;
        } else {
            ended = true;  // destroyed under us
        }
    };
    check();
    if (!ended) {
        fe->Opened(win16::ViewOfDialog(dialog));
        win16::InputEvent event;
        while (!ended) {
            if (!fe->NextEvent(win16::ViewOfDialog(dialog), &event))
                break;
            win16::Handle(dialog, event);
            check();
            if (!ended)
                fe->Changed(win16::ViewOfDialog(dialog));
        }
    }
    if (win16::DialogOf(dialog) != nullptr) {
        fe->Closed(win16::ViewOfDialog(dialog));
        DestroyWindow(dialog);
    }
    win16::running.pop_back();
    return ended ? result : int16_t{-1};
}

extern "C" void EndDialog(HWND dialog, int16_t result) {
    if (Window* d = win16::DialogOf(dialog)) {
        d->ended = true;
        d->result = result;
    }
}

extern "C" HWND GetDlgItem(HWND dialog, int16_t id) {
    return win16::ItemOf(dialog, id);
}

extern "C" void CheckDlgButton(HWND dialog, int16_t id, UINT check) {
    Window* c = Windows().Find(win16::ItemOf(dialog, id));
    if (c != nullptr && win16::IsButton(*c))
        c->checked = check != BST_UNCHECKED;
}

extern "C" void CheckRadioButton(HWND dialog, int16_t firstId, int16_t lastId, int16_t checkId) {
    for (int id = firstId; id <= lastId; ++id) {
        CheckDlgButton(dialog, static_cast<int16_t>(id),
                       id == checkId ? BST_CHECKED : BST_UNCHECKED);
    }
}

extern "C" UINT IsDlgButtonChecked(HWND dialog, int16_t id) {
    Window* c = Windows().Find(win16::ItemOf(dialog, id));
    return c != nullptr && win16::IsButton(*c) && c->checked ? BST_CHECKED : BST_UNCHECKED;
}

extern "C" BOOL EnableWindow(HWND window, BOOL enable) {
    Window* w = Windows().Find(window);
    if (w == nullptr)
        return FALSE;
    const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (enable) {
        w->style &= ~static_cast<DWORD>(WS_DISABLED);
    } else {
        w->style |= WS_DISABLED;
    }
    return wasDisabled;
}

extern "C" BOOL IsWindowEnabled(HWND window) {
    Window* w = Windows().Find(window);
    return w != nullptr && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

extern "C" int16_t GetDlgItemText(HWND dialog, int16_t id, LPSTR buffer, int16_t size) {
    if (buffer == nullptr || size <= 0)
        return 0;
    Window* c = Windows().Find(win16::ItemOf(dialog, id));
    if (c == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    const size_t n = std::min(c->text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, c->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int16_t>(n);
}

extern "C" void SetDlgItemText(HWND dialog, int16_t id, LPCSTR text) {
    Window* c = Windows().Find(win16::ItemOf(dialog, id));
    if (c != nullptr)
        c->text = text == nullptr ? "" : text;
}

extern "C" int16_t GetDlgCtrlID(HWND control) {
    Window* c = Windows().Find(control);
    return c != nullptr && c->kind == win16::WindowKind::Control ? c->id : int16_t{0};
}

extern "C" HWND GetFocus(void) {
    if (win16::running.empty())
        return 0;
    Window* d = win16::DialogOf(win16::running.back());
    return d == nullptr ? HWND{0} : d->focus;
}

extern "C" HWND SetFocus(HWND window) {
    const HWND previous = GetFocus();
    Window* c = Windows().Find(window);
    if (c == nullptr || c->kind != win16::WindowKind::Control)
        return previous;
    if (Window* d = win16::DialogOf(c->parent))
        d->focus = window;
    return previous;
}
