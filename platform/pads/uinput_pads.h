// Pads as uinput devices: Xbox 360 pads that look like the xpad driver's (045e:028e, with
// rumble), and joysticks with eight axes, a hat and 32 buttons.
#pragma once

#include "platform/pads/pad_backend.h"

namespace vantric::platform {

class UinputPadBackend : public PadBackend {
public:
    // true when /dev/uinput can be opened for writing here.
    static bool Usable();

    const char* name() const override { return "uinput"; }
    std::unique_ptr<XboxPadDevice> CreateXboxPad(uint32_t userIndex, RumbleSink rumble, std::string& error) override;
    std::unique_ptr<JoystickDevice> CreateJoystick(uint8_t number, std::span<const uint8_t> descriptor,
                                                   std::string& error) override;
};

}  // namespace vantric::platform
