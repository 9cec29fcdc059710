// The user's message when no viewer session can start because the viewer module cannot be
// loaded (a broken installation): a warning box that does not block the app.
#pragma once

#include <string>

namespace vantric::desktop {

// From any thread: shows the warning naming the module's path on the GUI thread.
void ShowViewerModuleUnavailable(const std::string& path);

}  // namespace vantric::desktop
