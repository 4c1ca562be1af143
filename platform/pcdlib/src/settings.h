// settings.h - the library's process-wide decoding settings: strict
// refusal of damaged coded levels, and the threads a read may use.
#ifndef PCDLIB_SRC_SETTINGS_H
#define PCDLIB_SRC_SETTINGS_H

namespace pcd {

// Strict: a coded level with any damaged row fails (PCD_ERR_CORRUPT);
// otherwise damaged rows are filled from the level below, up to a limit.
bool Strict();
void SetStrict(bool strict);

// Threads a read may use, the caller's included (at least 1).
constexpr int kMaxThreads = 64;
int Threads();
void SetThreads(int threads);

}  // namespace pcd

#endif
