/* dialogs.h - the options dialog, the About box and dialog placement. */
#ifndef ZUZ_UI_DIALOGS_H
#define ZUZ_UI_DIALOGS_H

#include "plugin/plugin_state.h"
#include "ui/dialog_ids.h"
#include "win16/win16.h"

/* Runs the options dialog on the state's open image; true when it ended
 * with OK (the state's result may still carry ERR_BAD_PARAMETERS). */
bool RunOptionsDialog(PluginState* state);

/* The About box, with a state or, before one exists, with the block. */
void ShowAboutBox(PluginState* state);
void ShowAboutBox(FormatParamBlock* block);

/* Placement flags. */
enum : WORD {
    PLACE_HORIZONTAL = 0x0001,
    PLACE_VERTICAL = 0x0002,
    PLACE_THIRD = 0x0010,
    PLACE_WINDOW_RECT = 0x0100
};
void PlaceDialog(HWND dialog, WORD flags);

#endif
