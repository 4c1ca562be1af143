/*
 * Keeps both settings in globals, clamping the thread count when it is set.
 */
#include "settings.h"

namespace pcd {
namespace {
bool g_strict = false;
int g_threads = 1;
}  // namespace

bool Strict() {
    return g_strict;
}
void SetStrict(bool strict) {
    g_strict = strict;
}
int Threads() {
    return g_threads;
}
void SetThreads(int threads) {
    // 0 gives 1, 100 gives 64.
    g_threads = threads < 1 ? 1 : (threads > kMaxThreads ? kMaxThreads : threads);
}

}  // namespace pcd
