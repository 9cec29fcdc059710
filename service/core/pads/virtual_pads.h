// Every virtual pad of the service in one place: the back ends this machine offers, the
// Xbox 360 bus and pads, the vJoy joysticks, the DSU server and the gamepad-setup command.
// The service makes it once, when the input devices are first opened, and keeps it until
// the process ends.
//
// Threads: owns none itself (see XboxPads, DsuServer); every call may come from any thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/pads/pad_backends.h"
#include "platform/store/store.h"
#include "service/core/dsu/dsu_service.h"
#include "service/core/pads/gamepad_setup.h"
#include "service/core/pads/pad_rumble.h"
#include "service/core/pads/vjoy_devices.h"
#include "service/core/pads/xbox_pads.h"

namespace vantric::service {

struct VirtualPadsConfig {
    platform::Store store;
    // drvcheck64.
    std::string toolPath;
    // Where the DSU server binds.
    std::string dsuAddress;
    uint16_t dsuPort = 0;
    RumbleRoutes rumble;
    std::function<UnplugSettings()> readUnplugSettings;
    std::function<void(const UnplugSettings&)> saveUnplugSettings;
};

class VirtualPads {
public:
    explicit VirtualPads(VirtualPadsConfig config);

    XboxPads& xbox() { return xbox_; }
    VJoyDevices& vjoy() { return vjoy_; }
    DsuService& dsu() { return dsu_; }
    // The gamepad-setup command from its sub-command byte; the answer, if any.
    std::optional<std::vector<uint8_t>> HandleGamepadSetup(std::span<const uint8_t> command);

private:
    RumbleRoutes rumble_;
    platform::PadBackends backends_;
    XboxPads xbox_;
    VJoyDevices vjoy_;
    DsuService dsu_;
    GamepadSetup setup_;
};

}  // namespace vantric::service
