/*
 * Checks the pure translation steps: MapToArea scales 16-bit tap coordinates into a rect,
 * InputArea picks the area to use, DecodeContacts and DecodePenSample parse tap bytes, and
 * MultitouchEncoder and PenEncoder turn points and pen states into evdev event sequences. Both
 * encoders keep state between Encode calls (slots, tracking ids, which buttons are down), so the
 * lifecycle tests feed their steps in order to one encoder and expect only changes to be emitted.
 */
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <vector>

#include "base/byte_io.h"
#include "platform/uinput/input_event_encoder.h"
#include "tap_formats.h"

namespace vantric::tapinject {
namespace {

using platform::InputEvent;
using platform::TouchPhase;
using platform::TouchPoint;

// One 16-byte contact record in the layout DecodeContacts reads. The trailing field is set to
// 0xFFFF, and none of the checked outputs depend on it.
std::vector<uint8_t> Contact(uint32_t id, uint32_t flags, uint16_t x, uint16_t y, uint16_t pressure) {
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.U32Le(id);
    w.U32Le(flags);
    w.U16Le(x);
    w.U16Le(y);
    w.U16Le(pressure);
    w.U16Le(0xFFFF);
    return out;
}

TEST(TapFormatsTest, MapsIntoTheArea) {
    struct Case {
        uint16_t x, y;
        TapRect area;
        ScreenPoint expected;
    };
    // Right and bottom are exclusive: 65535 maps to right-1 (1919 in 1920 wide) and 32768 to 960,
    // the middle. Negative origins shift the same way (65535 into -1280..0 gives -1). A zero-size
    // area pins every point to its top-left corner.
    const Case cases[] = {
        {0, 0, {0, 0, 1920, 1080}, {0, 0}},
        {65535, 65535, {0, 0, 1920, 1080}, {1919, 1079}},
        {32768, 32768, {0, 0, 1920, 1080}, {960, 540}},
        {0, 0, {1920, 0, 3200, 1024}, {1920, 0}},
        {65535, 0, {1920, 0, 3200, 1024}, {3199, 0}},
        {65535, 65535, {-1280, -200, 0, 824}, {-1, 823}},
        {100, 100, {5, 5, 5, 5}, {5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(MapToArea(c.x, c.y, c.area), c.expected);
    }
}

TEST(TapFormatsTest, CaptureMonitorOrVirtualScreen) {
    const TapRect screen{-1280, 0, 1920, 1080};
    const TapRect monitor{0, 0, 1920, 1080};
    // A non-empty monitor rect wins; an empty one falls back to the whole screen.
    EXPECT_EQ(InputArea(screen, monitor).left, 0);
    EXPECT_EQ(InputArea(screen, TapRect{}).left, -1280);
}

TEST(TapFormatsTest, DecodesContacts) {
    std::vector<uint8_t> bytes;
    for (const auto& c : {Contact(7, TAP_CONTACT_DOWN, 0, 0, 500), Contact(8, TAP_CONTACT_MOVE, 65535, 65535, 2000),
                          Contact(9, TAP_CONTACT_UP | TAP_CONTACT_MOVE, 32768, 0, 0), Contact(10, 0, 1, 1, 1)})
        bytes.insert(bytes.end(), c.begin(), c.end());
    // The area is 1024 by 768 starting at 100,200. A full-scale contact lands at 1123,967 and
    // 32768 at 100+512 = 612.
    const TapRect area{100, 200, 1124, 968};
    const auto points = DecodeContacts(4, bytes, area);
    // Contact 10 has flags 0. UP together with MOVE on contact 9 decodes as Up.
    ASSERT_EQ(points.size(), 3u);  // no phase: left out
    EXPECT_EQ(points[0].id, 7u);
    EXPECT_EQ(points[0].phase, TouchPhase::Down);
    EXPECT_EQ(points[0].x, 100);
    EXPECT_EQ(points[0].y, 200);
    EXPECT_EQ(points[0].pressure, 500);
    EXPECT_EQ(points[1].phase, TouchPhase::Move);
    EXPECT_EQ(points[1].x, 1123);
    EXPECT_EQ(points[1].y, 967);
    EXPECT_EQ(points[1].pressure, 1024);  // clamped
    EXPECT_EQ(points[2].phase, TouchPhase::Up);
    EXPECT_EQ(points[2].x, 612);
    // A count larger than the bytes stops at the bytes.
    EXPECT_EQ(DecodeContacts(5, std::span(bytes).first(20), area).size(), 1u);
}

TEST(TapFormatsTest, DecodesPenSamples) {
    std::array<uint8_t, TAP_PEN_SAMPLE_SIZE> sample{};
    ByteWriter w(sample.data(), sample.size());
    // Sample layout as written: u32 flags, u16 x, u16 y, u32 pressure, then two u32 tilts read as
    // signed.
    w.U32Le(TAP_PEN_TIP | TAP_PEN_BARREL);
    w.U16Le(65535);
    w.U16Le(0);
    w.U32Le(5000);
    w.U32Le(static_cast<uint32_t>(-120));
    w.U32Le(45);
    const auto state = DecodePenSample(sample, TapRect{0, 0, 800, 600});
    EXPECT_TRUE(state.inRange);  // the tip implies range
    EXPECT_TRUE(state.tip);
    EXPECT_TRUE(state.barrel);
    EXPECT_FALSE(state.eraser);
    // 65535 across 800 gives 799, the last column.
    EXPECT_EQ(state.x, 799);
    EXPECT_EQ(state.y, 0);
    // Pressure 5000 is clamped to 1024, as for contacts.
    EXPECT_EQ(state.pressure, 1024);
    // A tilt of -120 is clamped to -90.
    EXPECT_EQ(state.tiltX, -90);
    EXPECT_EQ(state.tiltY, 45);
}

TEST(MultitouchEncoderTest, ContactLifecycle) {
    platform::MultitouchEncoder encoder;
    struct Step {
        std::vector<TouchPoint> points;
        std::vector<InputEvent> expected;
    };
    // Tracking ids count up from 1 and are never reused, while slots are reused lowest-free first.
    // BTN_TOUCH goes to 1 only when the first contact lands and to 0 only when the last lifts, so
    // the second contact and the first lift send none. Every non-empty batch ends with SYN_REPORT,
    // but a batch that changes nothing sends no event at all.
    const std::vector<Step> steps = {
        {{{7, TouchPhase::Down, 10, 20, 300}},
         {{EV_ABS, ABS_MT_SLOT, 0},
          {EV_ABS, ABS_MT_TRACKING_ID, 1},
          {EV_ABS, ABS_MT_POSITION_X, 10},
          {EV_ABS, ABS_MT_POSITION_Y, 20},
          {EV_ABS, ABS_MT_PRESSURE, 300},
          {EV_KEY, BTN_TOUCH, 1},
          {EV_SYN, SYN_REPORT, 0}}},
        {{{7, TouchPhase::Move, 11, 21, 310}, {9, TouchPhase::Down, 50, 60, 100}},
         {{EV_ABS, ABS_MT_SLOT, 0},
          {EV_ABS, ABS_MT_POSITION_X, 11},
          {EV_ABS, ABS_MT_POSITION_Y, 21},
          {EV_ABS, ABS_MT_PRESSURE, 310},
          {EV_ABS, ABS_MT_SLOT, 1},
          {EV_ABS, ABS_MT_TRACKING_ID, 2},
          {EV_ABS, ABS_MT_POSITION_X, 50},
          {EV_ABS, ABS_MT_POSITION_Y, 60},
          {EV_ABS, ABS_MT_PRESSURE, 100},
          {EV_SYN, SYN_REPORT, 0}}},
        {{{7, TouchPhase::Up, 0, 0, 0}},
         {{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_SYN, SYN_REPORT, 0}}},
        {{{42, TouchPhase::Up, 0, 0, 0}}, {}},  // unknown lift
        {{{9, TouchPhase::Up, 0, 0, 0}},
         {{EV_ABS, ABS_MT_SLOT, 1}, {EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOUCH, 0}, {EV_SYN, SYN_REPORT, 0}}},
        {{}, {}},
        // A move of an unknown contact starts it in the first free slot.
        {{{5, TouchPhase::Move, 1, 2, 3}},
         {{EV_ABS, ABS_MT_SLOT, 0},
          {EV_ABS, ABS_MT_TRACKING_ID, 3},
          {EV_ABS, ABS_MT_POSITION_X, 1},
          {EV_ABS, ABS_MT_POSITION_Y, 2},
          {EV_ABS, ABS_MT_PRESSURE, 3},
          {EV_KEY, BTN_TOUCH, 1},
          {EV_SYN, SYN_REPORT, 0}}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        const auto events = encoder.Encode(steps[i].points);
        // Asserting the size first keeps the per-event indexing below in range.
        ASSERT_EQ(events.size(), steps[i].expected.size());
        for (size_t k = 0; k < events.size(); ++k) {
            EXPECT_EQ(events[k].type, steps[i].expected[k].type) << k;
            EXPECT_EQ(events[k].code, steps[i].expected[k].code) << k;
            EXPECT_EQ(events[k].value, steps[i].expected[k].value) << k;
        }
    }
}

// 21 downs produce only 20 tracking ids: the 21st finds all slots taken and is dropped.
TEST(MultitouchEncoderTest, TwentyFirstContactFindsNoSlot) {
    platform::MultitouchEncoder encoder;
    std::vector<TouchPoint> points;
    for (uint32_t id = 0; id < 21; ++id) points.push_back({id, TouchPhase::Down, 1, 1, 1});
    const auto events = encoder.Encode(points);
    int tracked = 0;
    for (const InputEvent& e : events) tracked += e.code == ABS_MT_TRACKING_ID;
    EXPECT_EQ(tracked, 20);
}

TEST(PenEncoderTest, HoverTouchLift) {
    platform::PenEncoder encoder;
    // Keeps only code and value; the event types are not compared here.
    auto codes = [](const std::vector<InputEvent>& events) {
        std::vector<std::pair<uint16_t, int32_t>> out;
        for (const InputEvent& e : events) out.push_back({e.code, e.value});
        return out;
    };
    using Codes = std::vector<std::pair<uint16_t, int32_t>>;
    platform::PenState hover{.inRange = true, .x = 5, .y = 6, .pressure = 700};
    // Hovering reports pressure 0 although the state holds 700: pressure is sent only while the
    // tip is down.
    EXPECT_EQ(codes(encoder.Encode(hover)), (Codes{{BTN_TOOL_PEN, 1},
                                                   {ABS_X, 5},
                                                   {ABS_Y, 6},
                                                   {ABS_PRESSURE, 0},
                                                   {ABS_TILT_X, 0},
                                                   {ABS_TILT_Y, 0},
                                                   {SYN_REPORT, 0}}));
    platform::PenState touch = hover;
    touch.tip = true;
    touch.barrel = true;
    // BTN_TOOL_PEN is already set and is not sent again. Tip and barrel come after the axes.
    EXPECT_EQ(codes(encoder.Encode(touch)), (Codes{{ABS_X, 5},
                                                   {ABS_Y, 6},
                                                   {ABS_PRESSURE, 700},
                                                   {ABS_TILT_X, 0},
                                                   {ABS_TILT_Y, 0},
                                                   {BTN_TOUCH, 1},
                                                   {BTN_STYLUS, 1},
                                                   {SYN_REPORT, 0}}));
    // Out of range, the encoder releases tip, barrel and tool without sending axes.
    EXPECT_EQ(codes(encoder.Encode(platform::PenState{})),
              (Codes{{BTN_TOUCH, 0}, {BTN_STYLUS, 0}, {BTN_TOOL_PEN, 0}, {SYN_REPORT, 0}}));
    // The same out-of-range state again changes nothing, so not even SYN_REPORT is sent.
    EXPECT_TRUE(encoder.Encode(platform::PenState{}).empty());
    platform::PenState eraser{.inRange = true, .eraser = true};
    EXPECT_EQ(codes(encoder.Encode(eraser)).front(), (std::pair<uint16_t, int32_t>{BTN_TOOL_RUBBER, 1}));
}

}  // namespace
}  // namespace vantric::tapinject
