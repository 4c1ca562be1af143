// Module start-up, WEP and the module-wide variables.
#include "plugin/module.h"

HINSTANCE moduleInstance = 0;
PluginState* currentState = nullptr;

// Called once by the system when the module is loaded. The module has no
// local heap and allocates nothing here.
extern "C" int16_t LibMain(HINSTANCE instance, WORD /*dataSegment*/, WORD /*heapSize*/,
                           LPSTR /*cmdLine*/) {
    moduleInstance = instance;
    return 1;
}

// Called by the system when the module is unloaded. Every buffer of a read
// is released by the read's finish, so nothing is left to release here.
ZUZ_EXPORT int16_t WEP(int16_t /*systemExit*/) {
    return 1;
}
