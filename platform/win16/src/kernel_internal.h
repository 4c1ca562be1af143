// kernel_internal.h - what KERNEL's module and resource parts tell each
// other (not part of libwin16's interface).
#ifndef WIN16_KERNEL_INTERNAL_H
#define WIN16_KERNEL_INTERNAL_H

#include "win16/win16.h"

namespace win16 {

// Drops the resource records of a module that is going away, so that a
// module given its instance handle later finds only its own resources.
void ForgetResources(HINSTANCE instance);

}  // namespace win16

#endif
