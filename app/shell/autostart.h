// The autostart entry that starts the desktop app with "silent" when the user logs in:
// $XDG_CONFIG_HOME/autostart/Vantric.desktop (~/.config/autostart), per the XDG autostart rule.
#pragma once

#include <optional>
#include <string>

namespace vantric::app {

// The autostart folder of this user.
std::string AutostartFolder();
// The program the entry starts: "Vantric" in `programFolder`, whatever the running file is called.
std::string AutostartTarget(const std::string& programFolder);

// Writes (enable) or removes the entry; true on success. Removing finds the first entry of
// the folder, by file name, whose program is the target; none is a success.
bool SetAutostartEntry(bool enable, const std::string& programFolder);
// The first entry file of the autostart folder whose program is `target`.
std::optional<std::string> FindAutostartEntry(const std::string& target);

}  // namespace vantric::app
