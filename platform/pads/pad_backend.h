// Where virtual pads come from: a back end makes Xbox 360 pads, joysticks, or both.
// Three exist: uinput devices, uhid joysticks that take the stored HID descriptor, and a
// recording back end that keeps what it is given (see pad_backends.h for the choice).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/pads/pad_reports.h"

namespace vantric::platform {

class XboxPadDevice {
public:
    virtual ~XboxPadDevice() = default;
    // false when the device refused the report.
    virtual bool Submit(const XusbReport& report) = 0;
};

class JoystickDevice {
public:
    virtual ~JoystickDevice() = default;
    virtual bool Update(const JoystickPosition& position) = 0;
};

// Called on the device's own thread each time a game changes the motors; it must not block.
using RumbleSink = std::function<void(PadRumble rumble)>;

class PadBackend {
public:
    virtual ~PadBackend() = default;
    virtual const char* name() const = 0;

    // Null with a reason in `error` when this back end cannot make the device. The pad's
    // number (0 first) is what its user sees; destroying a device unplugs it.
    virtual std::unique_ptr<XboxPadDevice> CreateXboxPad(uint32_t userIndex, RumbleSink rumble, std::string& error) = 0;
    // Joystick number 1 to 16 with its HID report descriptor (report id = number).
    virtual std::unique_ptr<JoystickDevice> CreateJoystick(uint8_t number, std::span<const uint8_t> descriptor,
                                                           std::string& error) = 0;
};

}  // namespace vantric::platform
