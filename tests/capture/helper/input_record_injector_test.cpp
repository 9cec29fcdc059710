// Input records carried out on a real X server (Xvfb), observed by a test window.
#include <gtest/gtest.h>

#include "capture/input_record_injector.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "base/utf16.h"
#include "tests/support/x11/event_window.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::capture {
namespace {

using test::EventWindow;
using test::RecordedEvent;

// Builds a keyboard record. The virtual key defaults to 0 because most cases go by scan code or by
// Unicode unit.
input::InputRecord Key(uint16_t scan, uint32_t flags, uint16_t vk = 0) {
    return input::MakeKeyboardInput(vk, scan, flags);
}

// Builds a mouse record. A negative wheel amount is stored in mouseData as its two's-complement
// bit pattern, which the -120 case relies on.
input::InputRecord Mouse(int32_t dx, int32_t dy, uint32_t flags, int32_t data = 0) {
    input::MouseInput mouse;
    mouse.dx = dx;
    mouse.dy = dy;
    mouse.flags = flags;
    mouse.mouseData = static_cast<uint32_t>(data);
    return input::MakeMouseInput(mouse);
}

// Counts the recorded events of one X event type, such as KeyPress or ButtonRelease.
size_t Count(const std::vector<RecordedEvent>& events, int type) {
    return static_cast<size_t>(
        std::count_if(events.begin(), events.end(), [&](const auto& e) { return e.type == type; }));
}

class InputRecordInjectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::SharedXvfbDisplay();
        std::string error;
        // XTestInput::Open connects to the shared display. The InputRecordInjector under test
        // drives it through the platform injector, and the full-screen window sees every resulting
        // event.
        auto xtest = platform::x11::XTestInput::Open({}, error);
        ASSERT_TRUE(xtest) << error;
        x11Input_ = std::make_unique<platform::x11::InputInjector>(std::move(xtest));
        injector_ = std::make_unique<InputRecordInjector>(*x11Input_);
        window_ = std::make_unique<EventWindow>(0, 0, test::kXvfbWidth, test::kXvfbHeight);
    }

    // Presses and releases each record's key and returns the KeyPress events seen.
    std::vector<RecordedEvent> PressesOf(const std::vector<input::InputRecord>& records, size_t expectedPresses) {
        for (const auto& record : records) injector_->Inject(record);
        // Callers assert on how many presses come back, so a wait that ends early shows up as a
        // wrong count.
        window_->WaitFor([&](const auto& events) {
            return Count(events, KeyPress) >= expectedPresses && Count(events, KeyRelease) >= expectedPresses;
        });
        std::vector<RecordedEvent> presses;
        for (const auto& e : window_->Events()) {
            if (e.type == KeyPress) presses.push_back(e);
        }
        return presses;
    }

    std::unique_ptr<platform::x11::InputInjector> x11Input_;
    std::unique_ptr<InputRecordInjector> injector_;
    std::unique_ptr<EventWindow> window_;
};

TEST_F(InputRecordInjectorTest, ScanCodeAndVirtualKeyRecordsPressTheRightKeys) {
    struct Case {
        uint16_t scan;
        uint32_t flags;
        uint16_t vk;
        KeySym keysym;
    };
    const uint32_t scan = input::kKeyEventScanCode;
    // 0xE01D and 0xE038 carry the E0 prefix inside the scan code, without the extended flag, and
    // still give the right-hand keys. 0x48 alone is keypad Up, while 0xE048 with the extended flag
    // is cursor Up. The last two rows have no scan code and go by virtual key.
    const Case cases[] = {
        {0x1E, scan, 0, XK_a},
        {0x2A, scan, 0, XK_Shift_L},
        {0xE01D, scan, 0, XK_Control_R},  // E0 prefix without the extended flag
        {0xE038, scan, 0, XK_Alt_R},
        {0x5B, scan | input::kKeyEventExtendedKey, 0, XK_Super_L},
        {0x48, scan, 0, XK_KP_Up},
        {0xE048, scan | input::kKeyEventExtendedKey, 0, XK_Up},
        {0x1C, scan, 0, XK_Return},
        {0, 0, 0xAF, XF86XK_AudioRaiseVolume},  // by virtual key
        {0, 0, 0x41, XK_a},
    };
    for (const auto& c : cases) {
        // The events are cleared for each case, so the single press counted belongs to this case.
        window_->Clear();
        const auto presses =
            PressesOf({Key(c.scan, c.flags, c.vk), Key(c.scan, c.flags | input::kKeyEventKeyUp, c.vk)}, 1);
        ASSERT_EQ(presses.size(), 1u) << std::hex << "scan 0x" << c.scan << " vk 0x" << c.vk;
        EXPECT_EQ(presses[0].keysym, c.keysym) << std::hex << "scan 0x" << c.scan << " vk 0x" << c.vk;
        const auto events = window_->Events();
        // The last event must be the matching release, so no key is left held down for the next
        // case.
        EXPECT_EQ(events.back().type, KeyRelease);
        EXPECT_EQ(events.back().keysym, c.keysym);
    }
}

TEST_F(InputRecordInjectorTest, ShiftHeldGivesTheShiftedCharacter) {
    const uint32_t scan = input::kKeyEventScanCode;
    const uint32_t up = scan | input::kKeyEventKeyUp;
    // The order is Shift down, a down, a up, Shift up, then a again. The a pressed while Shift is
    // held must type XK_A and the later one XK_a, checked through each press's typed keysym.
    const auto presses =
        PressesOf({Key(0x2A, scan), Key(0x1E, scan), Key(0x1E, up), Key(0x2A, up), Key(0x1E, scan), Key(0x1E, up)}, 3);
    ASSERT_EQ(presses.size(), 3u);
    EXPECT_EQ(presses[0].keysym, static_cast<KeySym>(XK_Shift_L));
    EXPECT_EQ(presses[1].typed, static_cast<KeySym>(XK_A));
    EXPECT_EQ(presses[2].typed, static_cast<KeySym>(XK_a));
}

TEST_F(InputRecordInjectorTest, UnicodeRecordsTypeTheirCharacters) {
    const std::u16string text = Utf8ToUtf16("héllo 你好 😀");
    std::vector<input::InputRecord> records;
    for (const char16_t unit : text) {
        // Each UTF-16 unit becomes a press and a release record; the emoji takes two units, a
        // surrogate pair.
        records.push_back(Key(unit, input::kKeyEventUnicode));
        records.push_back(Key(unit, input::kKeyEventUnicode | input::kKeyEventKeyUp));
    }
    const std::u32string expected = U"héllo 你好 😀";
    // expected.size() counts code points, 10 here, while the records hold 11 units, so the
    // surrogate pair must come out as a single press.
    const auto presses = PressesOf(records, expected.size());
    std::u32string typed;
    // Each press's keycode is turned into a keysym, and that keysym into a character, by the test
    // helpers.
    for (const auto& press : presses) typed.push_back(test::KeysymCharacter(test::CurrentKeysym(press.keycode)));
    EXPECT_EQ(typed, expected);
}

TEST_F(InputRecordInjectorTest, AbsoluteMovesCoverThePrimaryMonitorOrTheWholeDesktop) {
    ASSERT_TRUE(test::DefineMonitors({{"A", 0, 0, 1920, 1080, true}, {"B", 1920, 0, 1920, 1080, false}}));
    // A is primary from 0 to 1920 and B lies right of it, so the whole desktop spans 3840 × 1080.
    const uint32_t absolute = input::kMouseEventMove | input::kMouseEventAbsolute;
    injector_->Inject(Mouse(32768, 32768, absolute));
    // Without the virtual-desk flag, 32768 lands in the middle of the primary monitor: 960,540.
    EXPECT_EQ(window_->PointerPosition(), std::make_pair(960, 540));
    injector_->Inject(Mouse(32768, 32768, absolute | input::kMouseEventVirtualDesk));
    // With the flag, the same value lands in the middle of the whole 3840-wide desktop, at x 1920.
    EXPECT_EQ(window_->PointerPosition(), std::make_pair(1920, 540));
    injector_->Inject(Mouse(65535, 65535, absolute | input::kMouseEventVirtualDesk));
    // 65535 reaches the last pixel, 3839,1079, and not one past it.
    EXPECT_EQ(window_->PointerPosition(), std::make_pair(3839, 1079));
    injector_->Inject(Mouse(-15, 20, input::kMouseEventMove));
    // A relative move of -15,20 from 3839,1079 gives x 3824. y stays at 1079 because the pointer
    // cannot leave the bottom row.
    EXPECT_EQ(window_->PointerPosition(), std::make_pair(3824, 1079));
    // MoveCursorTo sets the pointer directly and skips the record path.
    x11Input_->MoveCursorTo(100, 200);
    EXPECT_EQ(window_->PointerPosition(), std::make_pair(100, 200));
    test::DeleteMonitors({"A", "B"});
}

TEST_F(InputRecordInjectorTest, ButtonsClickWhereThePointerIs) {
    x11Input_->MoveCursorTo(300, 250);
    // Left is sent as separate down and up records; right and middle each come as one record
    // carrying both flags. Each must give a press and then a release of X buttons 1, 3 and 2, all
    // at 300,250.
    injector_->Inject(Mouse(0, 0, input::kMouseEventLeftDown));
    injector_->Inject(Mouse(0, 0, input::kMouseEventLeftUp));
    injector_->Inject(Mouse(0, 0, input::kMouseEventRightDown | input::kMouseEventRightUp));
    injector_->Inject(Mouse(0, 0, input::kMouseEventMiddleDown | input::kMouseEventMiddleUp));
    ASSERT_TRUE(window_->WaitFor([](const auto& events) { return Count(events, ButtonRelease) >= 3; }));
    std::vector<std::pair<int, unsigned>> buttons;
    for (const auto& e : window_->Events()) {
        if (e.type == ButtonPress || e.type == ButtonRelease) {
            buttons.emplace_back(e.type, e.button);
            EXPECT_EQ(std::make_pair(e.rootX, e.rootY), std::make_pair(300, 250));
        }
    }
    const std::vector<std::pair<int, unsigned>> expected = {{ButtonPress, 1},   {ButtonRelease, 1}, {ButtonPress, 3},
                                                            {ButtonRelease, 3}, {ButtonPress, 2},   {ButtonRelease, 2}};
    EXPECT_EQ(buttons, expected);
}

TEST_F(InputRecordInjectorTest, WheelAmountsBecomeOneClickPerNotch) {
    x11Input_->MoveCursorTo(50, 50);
    // Wheel amounts add up. The first 60 gives no click, and the second completes 120 for one
    // click up (button 4). -120 is one click down (button 5). The horizontal 200 is one click
    // right (button 7) with 80 left over.
    injector_->Inject(Mouse(0, 0, input::kMouseEventWheel, 60));
    injector_->Inject(Mouse(0, 0, input::kMouseEventWheel, 60));    // one notch up
    injector_->Inject(Mouse(0, 0, input::kMouseEventWheel, -120));  // one notch down
    injector_->Inject(Mouse(0, 0, input::kMouseEventHWheel, 200));  // one notch right, 80 kept
    ASSERT_TRUE(window_->WaitFor([](const auto& events) { return Count(events, ButtonRelease) >= 3; }));
    std::vector<unsigned> presses;
    for (const auto& e : window_->Events()) {
        if (e.type == ButtonPress) presses.push_back(e.button);
    }
    EXPECT_EQ(presses, (std::vector<unsigned>{4, 5, 7}));
}

TEST_F(InputRecordInjectorTest, HardwareRecordsAreDropped) {
    input::InputRecord record;
    record.type = input::kInputHardware;
    // The hardware record must produce no event. The key press and release after it show that the
    // injector keeps working and that exactly one press came out.
    injector_->Inject(record);
    injector_->Inject(Key(0x1E, input::kKeyEventScanCode));
    injector_->Inject(Key(0x1E, input::kKeyEventScanCode | input::kKeyEventKeyUp));
    ASSERT_TRUE(window_->WaitFor([](const auto& events) { return Count(events, KeyRelease) >= 1; }));
    EXPECT_EQ(Count(window_->Events(), KeyPress), 1u);
}

}  // namespace
}  // namespace vantric::capture
