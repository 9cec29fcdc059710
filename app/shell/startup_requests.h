// What the desktop app asks the service once it runs: it announces itself, fills the user
// folders on the first run after installation (and whenever the service has none), and
// fetches the settings record.
#pragma once

#include <functional>

#include "common/settings/settings_record.h"

namespace vantric::app {

class ServiceLink;

struct StartupHooks {
    // Turns the autostart entry on and records it in the settings copy.
    std::function<void(SettingsRecord&)> enableAutostart;
    // Fills the user folders of the settings copy.
    std::function<void(UserFolders&)> fillUserFolders;
};

// AppStarted, IsAppPathMissing, then GetUserFolders unless this is the first run,
// SetUserFolders when the folders had to be filled, then GetSettings. A reply of the wrong
// size leaves the copy as it was; failed requests are not reported.
void RunStartupRequests(ServiceLink& service, SettingsRecord& copy, const StartupHooks& hooks);

}  // namespace vantric::app
