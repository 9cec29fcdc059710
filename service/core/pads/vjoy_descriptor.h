// The HID report descriptor of a vJoy joystick: report id n, up to eight 32-bit axes, one
// four-way hat and 32 buttons. With all axes it is 108 bytes long.
#pragma once

#include <cstdint>
#include <vector>

namespace vantric::service {

// Bit i enables axis i of X, Y, Z, Rx, Ry, Rz, slider, dial.
inline constexpr uint8_t kAllVJoyAxes = 0xFF;

std::vector<uint8_t> BuildVJoyReportDescriptor(uint8_t axisFlags, uint8_t reportId);

}  // namespace vantric::service
