// Ending a helper together with the program that started it.
#pragma once

#include <sys/types.h>

namespace vantric::platform {

// Asks the kernel to send `signal` to this process when the thread of `parent` that started
// it ends. False when `parent` is not (or no longer) this process's parent.
bool EndWithParent(pid_t parent, int signal);

}  // namespace vantric::platform
