// The options dialog (template 16001, READPARAMPROC) and the About box
// (template 16000, ABOUTDLGPROC).
#include "ui/dialogs.h"

#include "photocd/pcdlib.h"
#include "plugin/module.h"
#include "plugin/results.h"

namespace {

// Control identifiers of the options dialog.
enum : int16_t {
    ID_GRAYSCALE = 100,
    ID_RGB = 101,
    ID_LAB = 102,
    ID_RESOLUTION_BASE = 110,  // + r: the button of resolution r (1..5)
    ID_COPYRIGHT = 120,        // the notice; + r: the size label of resolution r
    ID_FIRST_RESOLUTION = 111,
    ID_LAST_RESOLUTION = 115
};

// The About box's library version text.
constexpr int16_t ID_TOOLBOX_VERSION = 130;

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
    switch (options->colorChoice) {
        case PCD_GRAY:
            colorButton = ID_GRAYSCALE;
            break;
        case PCD_RGB:
            colorButton = ID_RGB;
            break;
        case PCD_YCC:
            colorButton = ID_LAB;
            break;
        default:
            break;
    }
    CheckRadioButton(dialog, ID_GRAYSCALE, ID_LAB, colorButton);

    // Resolutions the image does not hold: bit r of the mask is clear.
    for (int16_t r = 1; r <= 5; ++r) {
        if ((mask & (uint32_t{1} << r)) == 0) {
            EnableWindow(GetDlgItem(dialog, static_cast<int16_t>(ID_RESOLUTION_BASE + r)), FALSE);
            EnableWindow(GetDlgItem(dialog, static_cast<int16_t>(ID_COPYRIGHT + r)), FALSE);
        }
    }
    CheckRadioButton(dialog, ID_FIRST_RESOLUTION, ID_LAST_RESOLUTION,
                     static_cast<int16_t>(ID_RESOLUTION_BASE + options->resolution));

    PlaceDialog(dialog, kCentreOverParent);
    return TRUE;
}

// OK: the checked buttons become the stored choice. A group without a
// checked button leaves its code alone and fails the use.
void AcceptOptions(HWND dialog, PluginState* state, ReadOptions* options) {
    if (IsDlgButtonChecked(dialog, ID_GRAYSCALE)) {
        options->colorChoice = PCD_GRAY;
        state->block->colorMode = MODE_GRAY;
    } else if (IsDlgButtonChecked(dialog, ID_RGB)) {
        options->colorChoice = PCD_RGB;
        state->block->colorMode = MODE_RGB;
    } else if (IsDlgButtonChecked(dialog, ID_LAB)) {
        options->colorChoice = PCD_YCC;
        state->block->colorMode = MODE_LAB;
    } else {
        state->result = ERR_BAD_PARAMETERS;
    }

    int16_t chosen = 0;
    for (int16_t r = 1; r <= 5 && chosen == 0; ++r) {
        if (IsDlgButtonChecked(dialog, static_cast<int16_t>(ID_RESOLUTION_BASE + r)))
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
            if (id >= ID_FIRST_RESOLUTION && id <= ID_LAST_RESOLUTION) {
                CheckRadioButton(dialog, ID_FIRST_RESOLUTION, ID_LAST_RESOLUTION, id);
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
