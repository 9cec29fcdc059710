// The autostart entry that starts the desktop app with "silent" when the user logs in:
// $XDG_CONFIG_HOME/autostart/Vantric.desktop (~/.config/autostart), per the XDG autostart rule.
#pragma once

#include <functional>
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
// Writes or removes the entry as SetAutostartEntry does; returns whether an entry starts the
// program afterwards, which is what the settings' bAutoStartup is to say.
bool SwitchAutostartEntry(bool enable, const std::string& programFolder);
// SwitchAutostartEntry for the program in `programFolder`: the settings page's switch.
std::function<bool(bool enable)> AutostartSwitchFor(const std::string& programFolder);
// The first entry file of the autostart folder whose program is `target`.
std::optional<std::string> FindAutostartEntry(const std::string& target);

}  // namespace vantric::app
