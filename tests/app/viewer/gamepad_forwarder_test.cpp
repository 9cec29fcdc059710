// Local pads forwarded to the host, with SDL's virtual game controllers standing in for
// plugged pads: the count changes, the reports of changed states only, and rumble.
#include "app/viewer/gamepad_forwarder.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include "tests/app/viewer/virtual_pad.h"

namespace vantric::viewer {
namespace {

using Bytes = std::vector<uint8_t>;

// Everything the virtual pad's rumble callback saw: how many calls, and the two strengths of the
// last one.
struct RumbleSeen {
    int calls = 0;
    uint16_t low = 0;
    uint16_t high = 0;
};
RumbleSeen g_rumble;

// Rumble callback given to each virtual pad; it ignores its user-data pointer, so it writes to the
// global g_rumble, and it reports success as 0.
int RecordRumble(void*, Uint16 low, Uint16 high) {
    ++g_rumble.calls;
    g_rumble.low = low;
    g_rumble.high = high;
    return 0;
}

class GamepadForwarderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        // Cleared for each test so the rumble count starts at zero.
        g_rumble = {};
    }
    void TearDown() override {
        // The slots go first, so their controllers are closed while the virtual devices still
        // exist; only then are the devices detached and the subsystem shut down.
        slots_.reset();
        for (int index : attached_) SDL_JoystickDetachVirtual(index);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // A virtual pad of the game-controller kind, plugged into the slots; its device index.
    int Plug() {
        const int index = test::AttachVirtualPad(RecordRumble);
        EXPECT_GE(index, 0) << SDL_GetError();
        attached_.push_back(index);
        // Added takes the device index; the tests read the first plugged pad at slot 0.
        EXPECT_TRUE(slots_->Added(index));
        return index;
    }
    // The joystick behind a slot's controller, on which the test sets virtual axes and buttons.
    SDL_Joystick* Joystick(size_t slot) { return SDL_GameControllerGetJoystick(slots_->at(slot)); }

    std::vector<Bytes> sent_;
    bool sending_ = true;  // false: every send fails
    // Records a message only while sending_ is true and returns sending_ as the send's result, so
    // a failed send leaves no trace in sent_.
    GamepadForwarder forwarder_{[this](std::span<const uint8_t> m) {
        if (sending_) sent_.emplace_back(m.begin(), m.end());
        return sending_;
    }};
    // Optional so that TearDown can destroy the slots before the pads are detached.
    std::optional<PadSlots> slots_{std::in_place};
    std::vector<int> attached_;
};

TEST_F(GamepadForwarderTest, PadsAreAnnouncedAndOnlyChangedStatesAreSent) {
    Plug();
    forwarder_.Rescan(*slots_);
    EXPECT_EQ(sent_, (std::vector<Bytes>{{0, 5, 0, 1, 3, 0}}));
    sent_.clear();
    forwarder_.Poll(*slots_);
    EXPECT_TRUE(sent_.empty()) << "an idle pad matches the all-zero state";

    SDL_JoystickSetVirtualAxis(Joystick(0), SDL_CONTROLLER_AXIS_LEFTX, 1000);
    SDL_JoystickSetVirtualAxis(Joystick(0), SDL_CONTROLLER_AXIS_LEFTY, 2000);  // down
    SDL_JoystickSetVirtualAxis(Joystick(0), SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    SDL_JoystickSetVirtualButton(Joystick(0), SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    // Virtual values reach the controller state only on an update; without it Poll would still
    // read the idle pad.
    SDL_JoystickUpdate();
    forwarder_.Poll(*slots_);
    // 00 03 pad 00, buttons, triggers, sticks (little-endian; up positive).
    const Bytes report{0, 3, 0, 0, 0x00, 0x10, 0, 255, 0xE8, 0x03, 0x30, 0xF8, 0, 0, 0, 0};
    // Traced: A sets 0x1000 in the buttons (00 10), the right trigger's 32767 becomes 255, left X
    // 1000 = 0x03E8 gives E8 03, and left Y 2000 down becomes -2000 = 0xF830, giving 30 F8.
    EXPECT_EQ(sent_, std::vector<Bytes>{report});
    sent_.clear();
    forwarder_.Poll(*slots_);
    EXPECT_TRUE(sent_.empty()) << "an unchanged state is not sent again";
}

TEST_F(GamepadForwarderTest, TwoPadsAtOnceAndBothUnplugged) {
    Plug();
    Plug();
    forwarder_.Rescan(*slots_);
    EXPECT_EQ(sent_.back(), (Bytes{0, 5, 0, 1, 3, 1}));
    // Slot 0 both times: the test relies on the second pad being at slot 0 once the first is
    // removed.
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(slots_->Removed(SDL_JoystickInstanceID(Joystick(0))));
    forwarder_.Rescan(*slots_);
    EXPECT_EQ(sent_.back(), (Bytes{0, 5, 1, 1, 3, 2}));
    // What was sent so far, so that the rescan and poll with no pads can be shown to add nothing.
    const size_t count = sent_.size();
    forwarder_.Rescan(*slots_);
    forwarder_.Poll(*slots_);
    EXPECT_EQ(sent_.size(), count) << "nothing more without pads";
}

TEST_F(GamepadForwarderTest, APadCountThatCouldNotBeSentIsSentByTheNextRescan) {
    Plug();
    // The count announcement of the next Rescan fails and is not recorded.
    sending_ = false;
    forwarder_.Rescan(*slots_);
    SDL_JoystickSetVirtualButton(Joystick(0), SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickUpdate();
    sending_ = true;
    forwarder_.Poll(*slots_);
    EXPECT_TRUE(sent_.empty()) << "no report for a pad the host was not told about";
    // Only the count is sent now; the button report of the earlier Poll was dropped, not queued.
    forwarder_.Rescan(*slots_);
    EXPECT_EQ(sent_, (std::vector<Bytes>{{0, 5, 0, 1, 3, 0}}));
    forwarder_.Rescan(*slots_);
    EXPECT_EQ(sent_.size(), 1u) << "announced once";
}

TEST_F(GamepadForwarderTest, RumbleReachesThePadOfItsIndexOnly) {
    Plug();
    GamepadForwarder::Rumble(*slots_, 0, 65535, 32896);
    EXPECT_EQ(g_rumble.calls, 1);
    EXPECT_EQ(g_rumble.low, 65535);
    EXPECT_EQ(g_rumble.high, 32896);
    // Slot indexes with no pad, one of them far past any slot, reach no callback.
    GamepadForwarder::Rumble(*slots_, 3, 1, 1);
    GamepadForwarder::Rumble(*slots_, 200, 1, 1);
    EXPECT_EQ(g_rumble.calls, 1);
}

}  // namespace
}  // namespace vantric::viewer
