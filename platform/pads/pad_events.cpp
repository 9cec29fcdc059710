/*
 * Turns pad state into evdev event lists and joystick HID reports. These are pure functions: each
 * output is built only from its argument and ends with SYN_REPORT for the evdev lists. The tables
 * below give the order of the buttons and axes.
 */
#include "platform/pads/pad_events.h"

#include <linux/input-event-codes.h>

#include "base/byte_io.h"

namespace vantric::platform {
namespace {

struct ButtonKey {
    uint16_t bit;
    uint16_t key;
};

constexpr ButtonKey kXusbKeys[] = {
    {kXusbA, BTN_A},
    {kXusbB, BTN_B},
    {kXusbX, BTN_X},
    {kXusbY, BTN_Y},
    {kXusbLeftShoulder, BTN_TL},
    {kXusbRightShoulder, BTN_TR},
    {kXusbBack, BTN_SELECT},
    {kXusbStart, BTN_START},
    {kXusbGuide, BTN_MODE},
    {kXusbLeftThumb, BTN_THUMBL},
    {kXusbRightThumb, BTN_THUMBR},
};

constexpr uint16_t kJoystickAxisCodes[kJoystickAxes] = {ABS_X,  ABS_Y,  ABS_Z,        ABS_RX,
                                                        ABS_RY, ABS_RZ, ABS_THROTTLE, ABS_RUDDER};

// Bitwise NOT inverts the axis inside the 16-bit range: 32767 becomes -32768, -32768 becomes
// 32767, 0 becomes -1. Negating -32768 would give 32768 instead.
int32_t Down(int16_t up) { return ~static_cast<int32_t>(up); }

}  // namespace

std::vector<InputEvent> XusbReportEvents(const XusbReport& report) {
    std::vector<InputEvent> events;
    events.push_back({EV_ABS, ABS_X, report.leftX});
    events.push_back({EV_ABS, ABS_Y, Down(report.leftY)});
    events.push_back({EV_ABS, ABS_RX, report.rightX});
    events.push_back({EV_ABS, ABS_RY, Down(report.rightY)});
    events.push_back({EV_ABS, ABS_Z, report.leftTrigger});
    events.push_back({EV_ABS, ABS_RZ, report.rightTrigger});
    const auto pressed = [&](uint16_t bit) { return (report.buttons & bit) ? 1 : 0; };
    // Right minus left: right alone gives 1, left alone -1, both or neither 0.
    events.push_back({EV_ABS, ABS_HAT0X, pressed(kXusbDpadRight) - pressed(kXusbDpadLeft)});
    events.push_back({EV_ABS, ABS_HAT0Y, pressed(kXusbDpadDown) - pressed(kXusbDpadUp)});
    for (const ButtonKey& b : kXusbKeys) events.push_back({EV_KEY, b.key, pressed(b.bit)});
    events.push_back({EV_SYN, SYN_REPORT, 0});
    return events;
}

std::vector<InputEvent> JoystickPositionEvents(const JoystickPosition& position) {
    std::vector<InputEvent> events;
    for (int i = 0; i < kJoystickAxes; ++i) events.push_back({EV_ABS, kJoystickAxisCodes[i], position.axes[i]});
    int32_t hatX = 0;
    int32_t hatY = 0;
    // 0 gives y -1, 1 gives x +1, 2 gives y +1, 3 gives x -1; any other value centres the hat.
    switch (position.hat) {
        case 0: hatY = -1; break;
        case 1: hatX = 1; break;
        case 2: hatY = 1; break;
        case 3: hatX = -1; break;
        default: break;
    }
    events.push_back({EV_ABS, ABS_HAT0X, hatX});
    events.push_back({EV_ABS, ABS_HAT0Y, hatY});
    for (uint16_t i = 0; i < 32; ++i) {
        // Bit 3 becomes BTN_TRIGGER+3, and bit 17 becomes BTN_TRIGGER_HAPPY1+1.
        const uint16_t key =
            i < 16 ? static_cast<uint16_t>(BTN_TRIGGER + i) : static_cast<uint16_t>(BTN_TRIGGER_HAPPY1 + i - 16);
        events.push_back({EV_KEY, key, (position.buttons >> i) & 1 ? 1 : 0});
    }
    events.push_back({EV_SYN, SYN_REPORT, 0});
    return events;
}

std::array<uint8_t, kJoystickHidReportSize> JoystickHidReport(uint8_t reportId, const JoystickPosition& position) {
    std::array<uint8_t, kJoystickHidReportSize> report{};
    ByteWriter w(report.data(), report.size());
    w.U8(reportId);
    // Each axis is written as its two's-complement bits, little-endian: -1 is written as FF FF FF
    // FF.
    for (int32_t axis : position.axes) w.U32Le(static_cast<uint32_t>(axis));
    // The hat takes the low nibble of the first byte; the other 31 nibbles are constant.
    w.U8(position.hat & 0x0F);
    // 1 + 8*4 + 1 + 15 + 4 + 12 = 65 bytes, which fills kJoystickHidReportSize exactly.
    w.Zeros(15);
    w.U32Le(position.buttons);
    w.Zeros(12);
    return report;
}

}  // namespace vantric::platform
