// The device layer of this machine: uinput under a root folder ("/" in use, a temporary
// folder in tests) and the virtual display as an output-less RandR monitor on $DISPLAY.
#pragma once

#include <string>

#include "tools/drvcheck/command_runner.h"
#include "tools/drvcheck/device_layer.h"

namespace vantric::drvcheck {

// The rule that opens /dev/uinput to the "input" group, under <root>/etc/udev/rules.d.
inline constexpr char kUinputRuleFile[] = "60-vantric-uinput.rules";
inline constexpr char kUinputRule[] =
    "KERNEL==\"uinput\", SUBSYSTEM==\"misc\", GROUP=\"input\", MODE=\"0660\", OPTIONS+=\"static_node=uinput\"\n";
inline constexpr char kModprobe[] = "/usr/sbin/modprobe";
inline constexpr char kUdevadm[] = "/usr/bin/udevadm";

class LinuxDeviceLayer : public DeviceLayer {
public:
    LinuxDeviceLayer(std::string root, CommandRunner run);

    bool InputDriverPresent() override;
    bool InstallInputDriver() override;
    bool RemoveInputDriver() override;
    bool InputDevicesReachable() override;
    bool AddVirtualDisplay() override;
    bool RemoveVirtualDisplay() override;

private:
    std::string RulePath() const;

    std::string root_;
    CommandRunner run_;
};

}  // namespace vantric::drvcheck
