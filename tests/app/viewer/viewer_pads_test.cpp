// A pad plugged in before the viewer's window opens, through the real window, session and
// link over the recording channel on a private Xvfb: the host hears of it once, after it
// accepted the sign-in, and then gets the pad's reports.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <thread>

#include "app/viewer/viewer_sessions.h"
#include "common/peer/session_messages.h"
#include "tests/app/viewer/recording_link.h"
#include "tests/app/viewer/test_viewer_app.h"
#include "tests/app/viewer/virtual_pad.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::viewer {
namespace {

using test::Bytes;
using namespace std::chrono_literals;

// The same hello matcher as in session_outcomes_test.
bool IsHello(const Bytes& m) { return m.size() >= 2 && m[0] == 4 && m[1] == 2; }
// The pad count announcement: exactly six bytes, the first 0 and the second 5. Only one may ever
// be sent.
bool IsPadCount(const Bytes& m) { return m.size() == 6 && m[0] == 0 && m[1] == 5; }

class ViewerPadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server_.name().empty());
        previousDisplay_ = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        setenv("DISPLAY", server_.name().c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        // The joystick subsystem must be running before a virtual pad can be attached. The pad is
        // attached here, before any viewer window exists, which is the case under test.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        pad_ = test::AttachVirtualPad();
        ASSERT_GE(pad_, 0) << SDL_GetError();
        // Kept open because SDL_JoystickSetVirtualButton acts on an opened joystick handle.
        joystick_ = SDL_JoystickOpen(pad_);
        ASSERT_NE(joystick_, nullptr) << SDL_GetError();
        host_.hostId = std::string(32, 'P');
        host_.ipv4 = htonl(INADDR_LOOPBACK);
    }
    void TearDown() override {
        // The sessions and their windows go first, so nothing uses the pad when it is detached and
        // the subsystem shuts down. This undoes SetUp in reverse order.
        sessions_.reset();
        if (joystick_) SDL_JoystickClose(joystick_);
        if (pad_ >= 0) SDL_JoystickDetachVirtual(pad_);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    }

    // Started when the fixture is built. An empty name means no server is running, and SetUp stops
    // there.
    vantric::test::PrivateXvfb server_{"", "1280x800x24"};
    std::string previousDisplay_;
    // Stays -1 until a pad is attached, so TearDown detaches only a pad that exists.
    int pad_ = -1;
    SDL_Joystick* joystick_ = nullptr;
    test::TestViewerApp app_;
    LanHostRecord host_;
    test::RecordingLink link_;
    std::unique_ptr<ViewerSessions> sessions_;
};

TEST_F(ViewerPadsTest, APadPluggedInBeforeTheWindowIsAnnouncedOnceAfterTheSignIn) {
    // Read before the sessions start, so Settle waits for the peer the new session adds.
    const uint32_t peers = link_.peers();
    sessions_ = std::make_unique<ViewerSessions>(app_, VIEWER_PROGRAM_DIR, link_.options());
    ASSERT_TRUE(sessions_->StartLanViewerSession(host_));
    ASSERT_TRUE(link_.Settle(peers, true));
    ASSERT_GE(link_.WaitSent(IsHello, 20s), 0);
    ASSERT_TRUE(link_.Deliver(BuildSignInStatus(SignInStatus::Accepted)));
    const int announced = link_.WaitSent(IsPadCount, 20s);
    ASSERT_GE(announced, 0) << "the pad was never announced";
    // WaitSent returns a position in the order of sent messages. The announcement must come later
    // than the 49-byte message, which is taken as the stream request that follows the sign-in.
    const int streamRequest = link_.WaitSent([](const Bytes& m) { return m.size() == 49; }, 1s);
    EXPECT_LT(streamRequest, announced) << "announced only after the sign-in was accepted";

    // A pressed button is reported: the window's turns go on after the announcement.
    SDL_JoystickSetVirtualButton(joystick_, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    // A report of the pad: exactly 16 bytes, the first 0 and the second 3.
    ASSERT_GE(link_.WaitSent([](const Bytes& m) { return m.size() == 16 && m[0] == 0 && m[1] == 3; }, 20s), 0)
        << "no report of the pad";
    // Counts every announcement ever sent, so a second one sent while the button was pressed would
    // also fail the test.
    int counts = 0;
    for (const Bytes& m : link_.Sent())
        if (IsPadCount(m)) {
            EXPECT_EQ(m, (Bytes{0, 5, 0, 1, 3, 0}));
            ++counts;
        }
    EXPECT_EQ(counts, 1);
}

}  // namespace
}  // namespace vantric::viewer
