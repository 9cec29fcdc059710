// The evdev events of the uinput pads and the HID input report of the uhid joystick: pure
// translations, so the real back ends' logic is tested where no device can be made.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/pads/pad_reports.h"
#include "platform/uinput/input_event_encoder.h"

namespace vantric::platform {

// An Xbox 360 report as the Linux xpad driver reports one: sticks with Y turned downwards
// (~y, so the full range maps onto itself), triggers 0 to 255, the D-pad as hat 0, and the
// eleven buttons. Ends with SYN_REPORT.
std::vector<InputEvent> XusbReportEvents(const XusbReport& report);

// A joystick position: axes ABS_X, Y, Z, RX, RY, RZ, THROTTLE, RUDDER, the hat as hat 0,
// buttons BTN_TRIGGER to BTN_DEAD then BTN_TRIGGER_HAPPY1 to 16. Ends with SYN_REPORT.
std::vector<InputEvent> JoystickPositionEvents(const JoystickPosition& position);

// The input report of the stored joystick descriptor: report id, eight 32-bit axes, the
// hat nibble and 31 constant nibbles, 32 button bits, 96 constant bits.
inline constexpr size_t kJoystickHidReportSize = 65;
std::array<uint8_t, kJoystickHidReportSize> JoystickHidReport(uint8_t reportId, const JoystickPosition& position);

}  // namespace vantric::platform
