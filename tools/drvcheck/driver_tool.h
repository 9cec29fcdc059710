// drvcheck64's verbs: verify and install the input driver, add and remove the virtual
// display, uninstall, and the joystick refresh/disable checks. Words are case-sensitive.
// Every verb exits with 0 except a failed "display add" (1) and "-refresh"/"-disable" without
// reachable joystick devices (-1); what failed is told on standard output by the verb's
// closing line and, with the reason, on standard error.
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

// The closing lines of a verification and of an uninstall that fully worked.
inline constexpr char kVerifiedLine[] = "Verify driver successful!\n";
inline constexpr char kUninstalledLine[] = "Uninstall driver successful!\n";

// `args` are the words after the program name; progress lines go to `out`.
int RunDriverTool(const std::vector<std::string>& args, DeviceLayer& layer, std::FILE* out);

}  // namespace vantric::drvcheck
