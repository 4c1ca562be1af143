// Tab and Shift+Tab, and the first focus, over the module's own dialog
// templates (its compiled resources): every tab stop is visited in order,
// a group of radio buttons once, at its checked button.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win16/win16.h"
#include "win16/win16_frontend.h"
#include "win16/win16_module.h"

extern "C" const uint8_t zuz_module_resources[];
extern "C" const uint8_t zuz_module_resources_end[];

namespace {

using win16::Key;
using win16::Press;
using Ids = std::vector<int16_t>;

constexpr int16_t kAbout = 16000;
constexpr int16_t kOptions = 16001;
constexpr int16_t kNone = 0;  // no control has the focus

HINSTANCE ModuleResources() {
    static const Win16ModuleTable table = {
        WIN16_MODULE_MAGIC,      0, 0, "DIALOGS", "", nullptr, nullptr, zuz_module_resources,
        zuz_module_resources_end};
    static const HINSTANCE instance = Win16AttachModule(&table);
    return instance;
}

// The options dialog's state as its procedure sets it up: the checked
// colour (100 to 102, or none) and resolution (111 to 115, or none), and the
// controls disabled.
struct Choice {
    const char* name;
    int16_t color;
    int16_t resolution;
    Ids disabled;
};

const Choice* choice = nullptr;

// Sets up the choice; radio buttons are checked as the module checks them.
BOOL OptionsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        CheckRadioButton(dialog, 100, 102, choice->color);
        CheckRadioButton(dialog, 111, 115, choice->resolution);
        for (int16_t id : choice->disabled) EnableWindow(GetDlgItem(dialog, id), FALSE);
        return TRUE;
    }
    if (message == WM_COMMAND && wParam >= 100 && wParam <= 102)
        CheckRadioButton(dialog, 100, 102, static_cast<int16_t>(wParam));
    return FALSE;
}

int16_t FocusedId(const win16::DialogView& view) {
    for (const win16::ControlView& c : view.controls) {
        if (c.focused)
            return c.id;
    }
    return kNone;
}

// Runs `templateId` with the focus put on `from` (kNone: left as the
// dialog manager put it), presses `key` and answers the focused control.
int16_t FocusAfter(int16_t templateId, int16_t from, Key key) {
    win16::ScriptedFrontEnd frontEnd({win16::Inspect([from](HWND d) {
                                          if (from != kNone)
                                              SetFocus(GetDlgItem(d, from));
                                      }),
                                      Press(key)});
    win16::ScopedFrontEnd scope(&frontEnd);
    DialogBox(ModuleResources(), MAKEINTRESOURCE(templateId), 0, OptionsProc);
    EXPECT_EQ(frontEnd.ChangedViews().size(), 2u);
    return frontEnd.ChangedViews().empty() ? kNone : FocusedId(frontEnd.ChangedViews().back());
}

// From every control of `from`, Tab focuses `tab` and Shift+Tab `backTab`.
struct TabCase {
    Choice state;
    Ids from;
    int16_t tab;
    int16_t backTab;
};

const Choice kDefault{"RGB, BASE", 101, 113, {}};
const Choice kFirsts{"Grayscale, BASE/16", 100, 111, {}};
const Choice kLasts{"Lab, BASE*16", 102, 115, {}};
const Choice kUnchecked{"nothing checked", kNone, kNone, {}};
const Choice kMasked{"RGB, BASE, without BASE/16 and BASE*16", 101, 113, {111, 115}};
const Choice kCheckedDisabled{"BASE*16 checked but disabled", 101, 115, {115}};

const std::vector<TabCase> kOptionsCases = {
    // The stops: colour group, resolution group, OK, Cancel.
    {kDefault, {100, 101, 102}, 113, 2},
    {kDefault, {111, 112, 113, 114, 115}, 1, 101},
    {kDefault, {1}, 2, 113},
    {kDefault, {2}, 101, 1},
    {kFirsts, {100, 101, 102}, 111, 2},
    {kFirsts, {111, 112, 113, 114, 115}, 1, 100},
    {kFirsts, {1}, 2, 111},
    {kFirsts, {2}, 100, 1},
    {kLasts, {100, 101, 102}, 115, 2},
    {kLasts, {111, 112, 113, 114, 115}, 1, 102},
    {kLasts, {1}, 2, 115},
    {kLasts, {2}, 102, 1},
    // Without a checked button a group is entered at its tab stop.
    {kUnchecked, {100, 101, 102}, 111, 2},
    {kUnchecked, {111, 112, 113, 114, 115}, 1, 100},
    {kUnchecked, {1}, 2, 111},
    {kUnchecked, {2}, 100, 1},
    // A disabled tab stop still makes its group a stop; a disabled checked
    // button is passed over for the tab stop.
    {kMasked, {100, 101, 102}, 113, 2},
    {kMasked, {112, 113, 114}, 1, 101},
    {kMasked, {1}, 2, 113},
    {kCheckedDisabled, {100, 101, 102}, 111, 2},
    {kCheckedDisabled, {1}, 2, 111},
    {kCheckedDisabled, {111, 112}, 1, 101},
};

TEST(Win16TabOrder, OptionsDialogVisitsEveryStopOnceBothWays) {
    for (const TabCase& c : kOptionsCases) {
        choice = &c.state;
        for (int16_t from : c.from) {
            EXPECT_EQ(FocusAfter(kOptions, from, Key::Tab), c.tab)
                << c.state.name << ": Tab from " << from;
            EXPECT_EQ(FocusAfter(kOptions, from, Key::BackTab), c.backTab)
                << c.state.name << ": Shift+Tab from " << from;
        }
    }
}

// Tab from each stop in turn comes back to the start after the four stops,
// Shift+Tab the same way round backwards.
TEST(Win16TabOrder, OptionsDialogTabsRoundAndBack) {
    choice = &kDefault;
    win16::ScriptedFrontEnd frontEnd({Press(Key::Tab), Press(Key::Tab), Press(Key::Tab),
                                      Press(Key::Tab), Press(Key::BackTab), Press(Key::BackTab),
                                      Press(Key::BackTab), Press(Key::BackTab)});
    win16::ScopedFrontEnd scope(&frontEnd);
    DialogBox(ModuleResources(), MAKEINTRESOURCE(kOptions), 0, OptionsProc);
    Ids trail;
    for (const win16::DialogView& v : frontEnd.ChangedViews()) trail.push_back(FocusedId(v));
    EXPECT_EQ(trail, (Ids{113, 1, 2, 101, 2, 1, 113, 101}));
}

// The About box has no tab stop: Tab and Shift+Tab move nothing, from no
// focus or from any of its texts.
TEST(Win16TabOrder, AboutBoxHasNoStops) {
    choice = &kDefault;
    for (int16_t from : {kNone, int16_t{-1}, int16_t{130}}) {
        EXPECT_EQ(FocusAfter(kAbout, from, Key::Tab), from) << "Tab from " << from;
        EXPECT_EQ(FocusAfter(kAbout, from, Key::BackTab), from) << "Shift+Tab from " << from;
    }
}

struct FirstFocusCase {
    Choice state;
    int16_t focused;
};

// The first tab stop is the colour group: the focus goes to its checked
// button, so that Space at once keeps the choice.
TEST(Win16TabOrder, FirstFocusIsTheCheckedButtonOfTheFirstGroup) {
    const std::vector<FirstFocusCase> cases = {
        {kDefault, 101},
        {kFirsts, 100},
        {kLasts, 102},
        {kUnchecked, 100},
        {Choice{"RGB checked but disabled", 101, 113, {101}}, 100},
    };
    for (const FirstFocusCase& c : cases) {
        choice = &c.state;
        win16::ScriptedFrontEnd frontEnd({Press(Key::Space), Press(Key::Escape)});
        win16::ScopedFrontEnd scope(&frontEnd);
        DialogBox(ModuleResources(), MAKEINTRESOURCE(kOptions), 0, OptionsProc);
        ASSERT_EQ(frontEnd.OpenedViews().size(), 1u);
        EXPECT_EQ(FocusedId(frontEnd.OpenedViews()[0]), c.focused) << c.state.name;
        const win16::ControlView* checked = frontEnd.ClosedViews().at(0).Find(c.focused);
        EXPECT_TRUE(checked != nullptr && checked->checked) << c.state.name << ": after Space";
    }
}

}  // namespace
