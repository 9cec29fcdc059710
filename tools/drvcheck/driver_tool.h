// drvcheck64's verbs: verify and install the input devices (uinput), add and remove the
// virtual monitor, uninstall, and the joystick refresh/disable checks. Words are
// case-sensitive. Every verb exits with 0 except a failed "display add" (1) and
// "-refresh"/"-disable" without reachable joystick devices (-1); what happened is told in the
// log (progress, the reason of a failure, and a closing line for verify and uninstall).
#pragma once

#include <string>
#include <vector>

#include "tools/drvcheck/device_layer.h"

namespace vantric::drvcheck {

inline constexpr int kSucceeded = 0;
inline constexpr int kFailed = 1;
// "-refresh"/"-disable" when the joystick devices cannot be reached (255 as a process exit).
inline constexpr int kDeviceListUnreadable = -1;

// The closing messages of a verification and of an uninstall that fully worked.
inline constexpr char kVerifiedLine[] = "the input devices (uinput) are ready";
inline constexpr char kUninstalledLine[] = "the uinput udev rule and the virtual monitor are removed";

// `args` are the words after the program name.
int RunDriverTool(const std::vector<std::string>& args, DeviceLayer& layer);

}  // namespace vantric::drvcheck
