// drvcheck64's verbs: verify and install the input driver, add and remove the virtual
// display, uninstall, and the joystick refresh/disable checks. Words are case-sensitive.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/drvcheck/device_layer.h"

namespace vantric::drvcheck {

inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;
// "-refresh"/"-disable" when the joystick devices cannot be reached (255 as a process exit).
inline constexpr int kDeviceListUnreadable = -1;

// `args` are the words after the program name; progress lines go to `out`.
int RunDriverTool(const std::vector<std::string>& args, DeviceLayer& layer, std::FILE* out);

}  // namespace vantric::drvcheck
