// What virtual pads are fed and what they give back: the Xbox 360 (XUSB) report, the
// position of a joystick, and a rumble request.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vantric::platform {

// XUSB button bits.
enum XusbButton : uint16_t {
    kXusbDpadUp = 0x0001,
    kXusbDpadDown = 0x0002,
    kXusbDpadLeft = 0x0004,
    kXusbDpadRight = 0x0008,
    kXusbStart = 0x0010,
    kXusbBack = 0x0020,
    kXusbLeftThumb = 0x0040,
    kXusbRightThumb = 0x0080,
    kXusbLeftShoulder = 0x0100,
    kXusbRightShoulder = 0x0200,
    kXusbGuide = 0x0400,
    kXusbA = 0x1000,
    kXusbB = 0x2000,
    kXusbX = 0x4000,
    kXusbY = 0x8000,
};

inline constexpr size_t kXusbReportSize = 12;

// The 12-byte Xbox 360 report, little-endian on the wire. Stick Y is positive upwards.
struct XusbReport {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t leftX = 0;
    int16_t leftY = 0;
    int16_t rightX = 0;
    int16_t rightY = 0;

    bool operator==(const XusbReport&) const = default;
};

// Nothing when the bytes are not exactly one report.
std::optional<XusbReport> ParseXusbReport(std::span<const uint8_t> bytes);

inline constexpr int kJoystickAxes = 8;
inline constexpr uint8_t kHatCentred = 15;

// A joystick's state: axes X, Y, Z, Rx, Ry, Rz, slider, dial (0 to 32767), 32 buttons
// (bit 0 = button 1) and a four-way hat (0 north, 1 east, 2 south, 3 west, 15 centred).
struct JoystickPosition {
    std::array<int32_t, kJoystickAxes> axes{};
    uint32_t buttons = 0;
    uint8_t hat = kHatCentred;

    bool operator==(const JoystickPosition&) const = default;
};

// Motor strengths a game asks of an Xbox 360 pad.
struct PadRumble {
    uint8_t large = 0;
    uint8_t small = 0;

    bool operator==(const PadRumble&) const = default;
};

}  // namespace vantric::platform
