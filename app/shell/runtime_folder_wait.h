// At log-in the desktop app may start before the service has made this user's runtime
// folder under its own (it makes it once it serves the user's session): the start waits
// for it, within a bound.
#pragma once

#include <string>

namespace vantric::app {

// The bound: QUOREL_USER_RUNTIME_WAIT_MS when set, else 60 s.
int UserRuntimeFolderWaitMs();

// True when `userDir` is there, or is the service's own folder (nothing to wait for); false
// when it did not come within waitMs (logged).
bool WaitForUserRuntimeFolder(const std::string& serviceDir, const std::string& userDir, int waitMs);

}  // namespace vantric::app
