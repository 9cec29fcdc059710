// Joysticks as uhid devices: the kernel's HID layer parses the stored report descriptor
// unchanged, so the joystick looks exactly as the descriptor says. No Xbox 360 pads.
#pragma once

#include "platform/pads/pad_backend.h"

namespace vantric::platform {

inline constexpr char kUhidPath[] = "/dev/uhid";

class UhidJoystickBackend : public PadBackend {
public:
    // true when /dev/uhid can be opened here.
    static bool Usable();

    const char* name() const override { return "uhid"; }
    std::unique_ptr<XboxPadDevice> CreateXboxPad(uint32_t userIndex, RumbleSink rumble, std::string& error) override;
    std::unique_ptr<JoystickDevice> CreateJoystick(uint8_t number, std::span<const uint8_t> descriptor,
                                                   std::string& error) override;
};

}  // namespace vantric::platform
