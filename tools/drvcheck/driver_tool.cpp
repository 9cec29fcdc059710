#include "tools/drvcheck/driver_tool.h"

#include "base/log.h"

namespace vantric::drvcheck {
namespace {

constexpr char kLog[] = "drvcheck";

// The joysticks and the pads both need uinput; each is verified in turn so a failure is
// reported under its own name.
bool VerifyAndInstallInput(DeviceLayer& layer) {
    if (layer.InputDriverPresent()) return true;
    VLOG_INFO(kLog, "/dev/uinput is not usable: loading the uinput module and adding its udev rule");
    return layer.InstallInputDriver();
}

// A failed verification is reported by the log, not by the exit code: the service and the
// checker go on either way.
int VerifyDrivers(DeviceLayer& layer) {
    VLOG_INFO(kLog, "checking the input devices (uinput)");
    const bool joystick = VerifyAndInstallInput(layer);
    const bool pad = VerifyAndInstallInput(layer);
    if (!joystick) VLOG_ERROR(kLog, "the virtual joysticks cannot be made: /dev/uinput is not usable");
    if (!pad) VLOG_ERROR(kLog, "the virtual game pads cannot be made: /dev/uinput is not usable");
    if (joystick && pad) VLOG_INFO(kLog, "%s", kVerifiedLine);
    return kSucceeded;
}

// The only verb whose failure is its exit code: the service reads it before it extends the
// desktop onto the virtual monitor.
int AddDisplay(DeviceLayer& layer) {
    if (layer.AddVirtualDisplay()) return kSucceeded;
    VLOG_ERROR(kLog, "the virtual monitor was not added");
    return kFailed;
}

int RemoveDisplay(DeviceLayer& layer) {
    if (!layer.RemoveVirtualDisplay()) VLOG_ERROR(kLog, "the virtual monitor was not removed");
    return kSucceeded;
}

int Uninstall(DeviceLayer& layer) {
    VLOG_INFO(kLog, "removing the uinput udev rule and the virtual monitor");
    const bool input = layer.RemoveInputDriver();
    const bool display = layer.RemoveVirtualDisplay();
    if (input && display)
        VLOG_INFO(kLog, "%s", kUninstalledLine);
    else
        VLOG_ERROR(kLog, "the uinput udev rule or the virtual monitor could not be removed");
    return kSucceeded;
}

// The service re-creates or drops its own joysticks once the tool has ended; the tool only
// checks that the devices can be reached.
int CheckJoysticks(DeviceLayer& layer) { return layer.InputDevicesReachable() ? kSucceeded : kDeviceListUnreadable; }

}  // namespace

int RunDriverTool(const std::vector<std::string>& args, DeviceLayer& layer) {
    using Words = std::vector<std::string>;
    if (args.empty()) return VerifyDrivers(layer);
    if (args == Words{"display", "add"}) return AddDisplay(layer);
    if (args == Words{"display", "remove"}) return RemoveDisplay(layer);
    if (args == Words{"display", "driver", "remove"}) return RemoveDisplay(layer);
    if (args == Words{"-uninstall"}) return Uninstall(layer);
    if (args == Words{"-refresh"} || args == Words{"-disable"}) return CheckJoysticks(layer);
    return kSucceeded;
}

}  // namespace vantric::drvcheck
