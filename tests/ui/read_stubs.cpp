// The read selectors, recorded only: the dialog tests drive ENTRYPOINT1 for
// SEL_ABOUT and need a state made by another selector.
#include "photocd/read.h"

int readCalls = 0;

void PrepareRead(PluginState*) {
    ++readCalls;
}
void StartRead(PluginState*) {
    ++readCalls;
}
void ContinueRead(PluginState*) {
    ++readCalls;
}
void FinishRead(PluginState*) {
    ++readCalls;
}
