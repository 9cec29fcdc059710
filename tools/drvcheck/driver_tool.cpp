#include "tools/drvcheck/driver_tool.h"

namespace vantric::drvcheck {
namespace {

// The joystick and the pad "drivers" are both uinput; each is verified in turn so a failure
// is reported under its own name.
bool VerifyAndInstallInput(DeviceLayer& layer, std::FILE* out) {
    if (layer.InputDriverPresent()) return true;
    std::fputs("No driver detected, installing...\n", out);
    return layer.InstallInputDriver();
}

// A failed verification is reported by its lines, not by the exit code: the service and the
// checker go on either way.
int VerifyDrivers(DeviceLayer& layer, std::FILE* out) {
    std::fputs("verifying driver for x64 system, please wait...\n", out);
    const bool joystick = VerifyAndInstallInput(layer, out);
    const bool pad = VerifyAndInstallInput(layer, out);
    if (!joystick) std::fputs("Verify miniport driver failed!\n", out);
    if (!pad) std::fputs("Verify emulation driver failed!\n", out);
    if (joystick && pad) std::fputs(kVerifiedLine, out);
    return kSucceeded;
}

// The only verb whose failure is its exit code: the service reads it before it extends the
// desktop onto the virtual display.
int AddDisplay(DeviceLayer& layer, std::FILE* out) {
    if (layer.AddVirtualDisplay()) return kSucceeded;
    std::fputs("Add virtual display failed!\n", out);
    return kFailed;
}

int RemoveDisplay(DeviceLayer& layer, std::FILE* out) {
    if (!layer.RemoveVirtualDisplay()) std::fputs("Remove virtual display failed!\n", out);
    return kSucceeded;
}

int Uninstall(DeviceLayer& layer, std::FILE* out) {
    std::fputs("Uninstalling driver for x64 system, please wait...\n", out);
    const bool input = layer.RemoveInputDriver();
    const bool display = layer.RemoveVirtualDisplay();
    std::fputs(input && display ? kUninstalledLine : "Uninstall driver failed!\n", out);
    return kSucceeded;
}

// The service re-creates or drops its own joysticks once the tool has ended; the tool only
// checks that the devices can be reached.
int CheckJoysticks(DeviceLayer& layer) { return layer.InputDevicesReachable() ? kSucceeded : kDeviceListUnreadable; }

}  // namespace

int RunDriverTool(const std::vector<std::string>& args, DeviceLayer& layer, std::FILE* out) {
    using Words = std::vector<std::string>;
    if (args.empty()) return VerifyDrivers(layer, out);
    if (args == Words{"display", "add"}) return AddDisplay(layer, out);
    if (args == Words{"display", "remove"}) return RemoveDisplay(layer, out);
    if (args == Words{"display", "driver", "remove"}) return RemoveDisplay(layer, out);
    if (args == Words{"-uninstall"}) return Uninstall(layer, out);
    if (args == Words{"-refresh"} || args == Words{"-disable"}) return CheckJoysticks(layer);
    return kSucceeded;
}

}  // namespace vantric::drvcheck
