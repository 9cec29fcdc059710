/*
 * Builds all of the service's virtual pads as one object. The constructor picks the platform's pad
 * back ends and sends rumble from the Xbox pads to the configured routes. It then gives the Xbox
 * pads, the vJoy devices and the DSU service to the gamepad-setup handler, which is where
 * HandleGamepadSetup forwards each command.
 */
#include "service/core/pads/virtual_pads.h"

namespace vantric::service {
namespace {

GamepadSetupParts SetupParts(XboxPads& xbox, VJoyDevices& vjoy, DsuService& dsu, const VirtualPadsConfig& config) {
    GamepadSetupParts parts;
    // These are pointers into VirtualPads members, so they stay valid only while that object
    // lives.
    parts.xbox = &xbox;
    parts.vjoy = &vjoy;
    parts.dsu = &dsu;
    parts.readUnplugSettings = config.readUnplugSettings;
    parts.saveUnplugSettings = config.saveUnplugSettings;
    return parts;
}

}  // namespace

VirtualPads::VirtualPads(VirtualPadsConfig config)
    : rumble_(config.rumble),
      backends_(platform::ChoosePadBackends()),
      xbox_(std::make_shared<platform::XusbBus>(backends_.xbox),
            [this](uint8_t led, uint8_t smallMotor, uint8_t largeMotor) {
                // The lambda reads rumble_ each time it is called. rumble_ is declared before
                // xbox_, so it is already built by the time any notification arrives.
                RouteRumble(rumble_, led, smallMotor, largeMotor);
            }),
      vjoy_(config.store, backends_.joystick, config.toolPath),
      dsu_(config.dsuAddress, config.dsuPort, config.store),
      setup_(SetupParts(xbox_, vjoy_, dsu_, config)) {}

std::optional<std::vector<uint8_t>> VirtualPads::HandleGamepadSetup(std::span<const uint8_t> command) {
    return setup_.Handle(command);
}

}  // namespace vantric::service
