// The Windows loader's view of the module: DllMain stands in for the
// 16-bit loader, which runs LibMain on the first load and WEP on the last
// unload.
#include "plugin/module.h"

namespace {

// WEP's argument: the system is shutting down, or only this module goes.
constexpr int16_t kWepSystemExit = 1;
constexpr int16_t kWepFreeDll = 0;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            DisableThreadLibraryCalls(instance);
            return LibMain(instance, 0, ZUZ_HEAP_SIZE, nullptr) != 0;
        case DLL_PROCESS_DETACH:
            // A process that ends unloads with `reserved` set.
            WEP(reserved != nullptr ? kWepSystemExit : kWepFreeDll);
            return TRUE;
        default:
            return TRUE;
    }
}
