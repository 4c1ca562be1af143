// The options dialog (DLG_OPTIONS, READPARAMPROC) and the About box
// (DLG_ABOUT, ABOUTDLGPROC).
#include "ui/dialogs.h"

#include "photocd/color_choice.h"
#include "photocd/pcdlib.h"
#include "plugin/module.h"
#include "plugin/results.h"

namespace {

// The colour buttons in the order OK looks at them, with their choices.
struct ColorButton {
    int16_t id;
    int16_t colorChoice;
};
constexpr ColorButton kColorButtons[] = {
    {ID_GRAYSCALE, CHOICE_GRAY}, {ID_RGB, CHOICE_RGB}, {ID_LAB, CHOICE_LAB}};

// Placement of both dialogs: centred over the parent's window rectangle.
constexpr WORD kCentreOverParent = PLACE_WINDOW_RECT | PLACE_VERTICAL | PLACE_HORIZONTAL;

// The window handle a block's parent reference points at; no window when
// the host gave no reference. A 16-bit handle widens with its upper bits
// zero, as Windows widens 16-bit window handles.
HWND ParentAt(const uint16_t* parentRef) {
    const uintptr_t handle = parentRef == nullptr ? 0 : *parentRef;
    return (HWND)handle;
}

// The copyright notice of an image-information record: the text from byte
// 325 up to its zero, or up to the record's end when it has none there.
void CopyrightText(const uint8_t (&info)[PCD_IMAGE_INFO_SIZE],
                   char (&text)[PCD_IMAGE_INFO_SIZE - PCD_INFO_COPYRIGHT_TEXT + 1]) {
    int16_t n = 0;
    for (int16_t i = PCD_INFO_COPYRIGHT_TEXT; i < PCD_IMAGE_INFO_SIZE && info[i] != 0; ++i) {
        text[n++] = static_cast<char>(info[i]);
    }
    text[n] = '\0';
}

BOOL InitOptions(HWND dialog, PluginState* state, ReadOptions* options) {
    // The library's current codes become the dialog's starting choice.
    PcdGetColorMode(state->image, &options->colorChoice);
    PcdGetResolution(state->image, &options->resolution);
    uint32_t mask = 0;
    uint16_t count = 0;
    PcdGetResolutions(state->image, &mask, &count);

    uint8_t info[PCD_IMAGE_INFO_SIZE] = {};
    PcdGetImageInfo(state->image, info);
    if (info[PCD_INFO_COPYRIGHT_FLAG] == 1) {
        char text[PCD_IMAGE_INFO_SIZE - PCD_INFO_COPYRIGHT_TEXT + 1];
        CopyrightText(info, text);
        SetDlgItemText(dialog, ID_COPYRIGHT, text);
    }

    int16_t colorButton = 0;  // none of the three
    for (const ColorButton& button : kColorButtons) {
        if (button.colorChoice == options->colorChoice) {
            colorButton = button.id;
        }
    }
    CheckRadioButton(dialog, ID_GRAYSCALE, ID_LAB, colorButton);

    // Resolutions the image does not hold: bit r of the mask is clear.
    for (int16_t r = PCD_RES_BASE16TH; r <= PCD_RES_16BASE; ++r) {
        if ((mask & (uint32_t{1} << r)) == 0) {
            EnableWindow(GetDlgItem(dialog, ResolutionButton(r)), FALSE);
            EnableWindow(GetDlgItem(dialog, SizeLabel(r)), FALSE);
        }
    }
    CheckRadioButton(dialog, ID_RES_BASE16TH, ID_RES_16BASE, ResolutionButton(options->resolution));

    PlaceDialog(dialog, kCentreOverParent);
    return TRUE;
}

// OK: the checked buttons become the stored choice. A group without a
// checked button leaves its code alone and fails the use.
void AcceptOptions(HWND dialog, PluginState* state, ReadOptions* options) {
    const ColorButton* checked = nullptr;
    for (const ColorButton& button : kColorButtons) {
        if (checked == nullptr && IsDlgButtonChecked(dialog, button.id)) {
            checked = &button;
        }
    }
    if (checked != nullptr) {
        options->colorChoice = checked->colorChoice;
        state->block->colorMode = ColorModeOfChoice(checked->colorChoice);
    } else {
        state->result = ERR_BAD_PARAMETERS;
    }

    int16_t chosen = 0;
    for (int16_t r = PCD_RES_BASE16TH; r <= PCD_RES_16BASE && chosen == 0; ++r) {
        if (IsDlgButtonChecked(dialog, ResolutionButton(r)))
            chosen = r;
    }
    if (chosen != 0) {
        options->resolution = chosen;
    } else {
        state->result = ERR_BAD_PARAMETERS;
    }
}

// Appends the decimal digits of `value` (no leading zeros) at `out`;
// returns the position after them.
char* AppendDecimal(char* out, uint8_t value) {
    if (value >= 100)
        *out++ = static_cast<char>('0' + value / 100);
    if (value >= 10)
        *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

}  // namespace

bool RunOptionsDialog(PluginState* state) {
    currentState = state;
    const int16_t answer = DialogBox(moduleInstance, MAKEINTRESOURCE(DLG_OPTIONS),
                                     ParentAt(state->block->optionsParentRef), READPARAMPROC);
    return answer == IDOK;
}

ZUZ_EXPORT BOOL CALLBACK READPARAMPROC(HWND dialog, UINT message, WPARAM wParam,
                                       LPARAM /*lParam*/) {
    // Everything is found through the state the runner set.
    PluginState* state = currentState;
    if (state == nullptr || state->block == nullptr || state->block->optionsHandle == nullptr) {
        return FALSE;
    }
    ReadOptions* options = HandleMemory<ReadOptions>(state->block->optionsHandle);

    switch (message) {
        case WM_INITDIALOG:
            return InitOptions(dialog, state, options);
        case WM_COMMAND: {
            const int16_t id = static_cast<int16_t>(wParam);
            if (id == IDOK) {
                AcceptOptions(dialog, state, options);
                EndDialog(dialog, IDOK);
                return TRUE;
            }
            if (id == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            if (id >= ID_GRAYSCALE && id <= ID_LAB) {
                CheckRadioButton(dialog, ID_GRAYSCALE, ID_LAB, id);
                return TRUE;
            }
            if (id >= ID_RES_BASE16TH && id <= ID_RES_16BASE) {
                CheckRadioButton(dialog, ID_RES_BASE16TH, ID_RES_16BASE, id);
                return TRUE;
            }
            return FALSE;
        }
        default:
            return FALSE;
    }
}

void ShowAboutBox(FormatParamBlock* block) {
    DialogBox(moduleInstance, MAKEINTRESOURCE(DLG_ABOUT), ParentAt(block->aboutParentRef),
              ABOUTDLGPROC);
}

void ShowAboutBox(PluginState* state) {
    ShowAboutBox(state->block);
}

ZUZ_EXPORT BOOL CALLBACK ABOUTDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM /*lParam*/) {
    switch (message) {
        case WM_INITDIALOG: {
            uint8_t version[2] = {0, 0};  // major, minor
            PcdGetVersion(version);
            // The template text, at most 29 characters, then "major.minor)":
            // 29 + 3 + 1 + 3 + 1 + the zero fit the 40 bytes.
            char text[40];
            int16_t n = GetDlgItemText(dialog, ID_TOOLBOX_VERSION, text, 30);
            if (n < 0)
                n = 0;
            char* end = AppendDecimal(text + n, version[0]);
            *end++ = '.';
            end = AppendDecimal(end, version[1]);
            *end++ = ')';
            *end = '\0';
            SetDlgItemText(dialog, ID_TOOLBOX_VERSION, text);
            PlaceDialog(dialog, kCentreOverParent);
            return FALSE;
        }
        case WM_COMMAND:
            if (wParam == IDOK) {
                EndDialog(dialog, 0);
                return TRUE;
            }
            return FALSE;
        case WM_LBUTTONDOWN:
            EndDialog(dialog, 0);
            return TRUE;
        default:
            return FALSE;
    }
}
