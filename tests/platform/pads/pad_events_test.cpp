// The uinput and uhid translations of pad reports, byte for byte.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>

#include "platform/pads/pad_events.h"

namespace vantric::platform {
namespace {

// Events collapse into a map keyed by (type, code), and a later event overwrites an earlier one
// with the same key. Order and repeats are lost, so tests that need them read the vector directly.
std::map<std::pair<uint16_t, uint16_t>, int32_t> ByCode(const std::vector<InputEvent>& events) {
    std::map<std::pair<uint16_t, uint16_t>, int32_t> values;
    for (const InputEvent& e : events) values[{e.type, e.code}] = e.value;
    return values;
}

TEST(PadEventsTest, XusbReportParsesLittleEndian) {
    // The report is 12 bytes of little-endian fields. For example, 0x00,0x80 reads as 0x8000,
    // which is -32768, and 0xFE,0xFF reads as 0xFFFE, which is -2.
    const uint8_t bytes[] = {0x01, 0x10, 0x20, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x02, 0x00, 0xFE, 0xFF};
    const auto report = ParseXusbReport(bytes);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->buttons, kXusbA | kXusbDpadUp);
    EXPECT_EQ(report->leftTrigger, 0x20);
    EXPECT_EQ(report->rightTrigger, 0xFF);
    EXPECT_EQ(report->leftX, -32768);
    EXPECT_EQ(report->leftY, 32767);
    EXPECT_EQ(report->rightX, 2);
    EXPECT_EQ(report->rightY, -2);
    // One byte short of the 12 is rejected rather than padded.
    EXPECT_FALSE(ParseXusbReport(std::span(bytes, 11)));
}

TEST(PadEventsTest, XusbSticksTurnYDownwardsOverTheFullRange) {
    const struct {
        int16_t up;
        int32_t down;
    } cases[] = {{32767, -32768}, {-32768, 32767}, {0, -1}, {100, -101}};
    for (const auto& c : cases) {
        XusbReport report;
        report.leftY = c.up;
        report.rightY = c.up;
        report.leftX = c.up;
        const auto values = ByCode(XusbReportEvents(report));
        EXPECT_EQ((values.at({EV_ABS, ABS_Y})), c.down) << c.up;
        EXPECT_EQ((values.at({EV_ABS, ABS_RY})), c.down) << c.up;
        EXPECT_EQ((values.at({EV_ABS, ABS_X})), c.up);
    }
}

TEST(PadEventsTest, XusbDpadBecomesTheHat) {
    const struct {
        uint16_t buttons;
        int32_t x;
        int32_t y;
    } cases[] = {
        {0, 0, 0},
        {kXusbDpadUp, 0, -1},
        {kXusbDpadDown, 0, 1},
        {kXusbDpadLeft, -1, 0},
        {kXusbDpadRight, 1, 0},
        {kXusbDpadUp | kXusbDpadRight, 1, -1},
        {kXusbDpadLeft | kXusbDpadRight, 0, 0},
    };
    for (const auto& c : cases) {
        XusbReport report;
        report.buttons = c.buttons;
        const auto values = ByCode(XusbReportEvents(report));
        EXPECT_EQ((values.at({EV_ABS, ABS_HAT0X})), c.x) << c.buttons;
        EXPECT_EQ((values.at({EV_ABS, ABS_HAT0Y})), c.y) << c.buttons;
    }
}

TEST(PadEventsTest, XusbButtonsAndTriggers) {
    const struct {
        uint16_t bit;
        uint16_t key;
    } cases[] = {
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
    for (const auto& c : cases) {
        XusbReport report;
        report.buttons = c.bit;
        report.leftTrigger = 7;
        report.rightTrigger = 255;
        const std::vector<InputEvent> events = XusbReportEvents(report);
        const auto values = ByCode(events);
        EXPECT_EQ((values.at({EV_KEY, c.key})), 1) << c.bit;
        int pressed = 0;
        // This adds up the values of every key event, so a sum of 1 means exactly one key is down.
        for (const InputEvent& e : events) pressed += e.type == EV_KEY ? e.value : 0;
        EXPECT_EQ(pressed, 1);
        // The triggers pass through as raw values from 0 to 255.
        EXPECT_EQ((values.at({EV_ABS, ABS_Z})), 7);
        EXPECT_EQ((values.at({EV_ABS, ABS_RZ})), 255);
        // Each frame must end with `SYN_REPORT`.
        EXPECT_EQ(events.back(), (InputEvent{EV_SYN, SYN_REPORT, 0}));
    }
}

TEST(PadEventsTest, JoystickAxesHatAndButtons) {
    JoystickPosition position;
    position.axes = {1, 2, 3, 4, 5, 6, 7, 32767};
    // Bit 0 maps to `BTN_TRIGGER`, and the clear bit 1 reports `BTN_THUMB` as 0. Bits 16 and 31
    // map to `BTN_TRIGGER_HAPPY1` and `BTN_TRIGGER_HAPPY16`.
    position.buttons = 0x80010001;
    position.hat = 1;
    const auto values = ByCode(JoystickPositionEvents(position));
    const uint16_t axes[] = {ABS_X, ABS_Y, ABS_Z, ABS_RX, ABS_RY, ABS_RZ, ABS_THROTTLE, ABS_RUDDER};
    for (int i = 0; i < 8; ++i) EXPECT_EQ((values.at({EV_ABS, axes[i]})), position.axes[i]);
    EXPECT_EQ((values.at({EV_KEY, BTN_TRIGGER})), 1);
    EXPECT_EQ((values.at({EV_KEY, BTN_THUMB})), 0);
    EXPECT_EQ((values.at({EV_KEY, BTN_TRIGGER_HAPPY1})), 1);
    EXPECT_EQ((values.at({EV_KEY, BTN_TRIGGER_HAPPY16})), 1);
    const struct {
        uint8_t hat;
        int32_t x;
        int32_t y;
    } hats[] = {{0, 0, -1}, {1, 1, 0}, {2, 0, 1}, {3, -1, 0}, {15, 0, 0}};
    for (const auto& h : hats) {
        position.hat = h.hat;
        const auto v = ByCode(JoystickPositionEvents(position));
        EXPECT_EQ((v.at({EV_ABS, ABS_HAT0X})), h.x) << int(h.hat);
        EXPECT_EQ((v.at({EV_ABS, ABS_HAT0Y})), h.y) << int(h.hat);
    }
}

// Byte 0 holds the report id, and axis i occupies bytes 1+4i to 4+4i, little-endian. Axis 0,
// 0x01020304, puts 0x04 at byte 1 and 0x01 at byte 4, and axis 7 starts at byte 29. The hat is
// byte 33. The 32 button bits fill bytes 49 to 52, so 0xA0000001 puts 0x01 at byte 49 and 0xA0 at
// byte 52.
TEST(PadEventsTest, JoystickHidReportFollowsTheDescriptor) {
    JoystickPosition position;
    position.axes = {0x01020304, 0, 0, 0, 0, 0, 0, 32767};
    position.buttons = 0xA0000001;
    position.hat = 3;
    const auto report = JoystickHidReport(2, position);
    ASSERT_EQ(report.size(), 65u);
    EXPECT_EQ(report[0], 2);
    EXPECT_EQ(report[1], 0x04);
    EXPECT_EQ(report[4], 0x01);
    EXPECT_EQ(report[29], 0xFF);  // dial 32767, low byte
    EXPECT_EQ(report[30], 0x7F);
    EXPECT_EQ(report[33], 3);  // hat nibble
    for (int i = 34; i < 49; ++i) EXPECT_EQ(report[i], 0) << i;
    EXPECT_EQ(report[49], 0x01);
    EXPECT_EQ(report[52], 0xA0);
    for (int i = 53; i < 65; ++i) EXPECT_EQ(report[i], 0) << i;
}

}  // namespace
}  // namespace vantric::platform
