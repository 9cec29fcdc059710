// Viewer windows on a private Xvfb: the toolbar's full-screen button, and a window closed
// from outside ends its session, which is then destroyed.
// gtest comes before the X headers, whose macros it would trip over.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "app/viewer/viewer_sessions.h"
#include "tests/app/viewer/recording_link.h"
#include "tests/app/viewer/test_viewer_app.h"
#include "tests/support/loopback_ports.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/window_draws.h"
#include "tests/support/x11/x_windows.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::viewer {
namespace {

using namespace std::chrono_literals;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;

using vantric::test::WaitUntil;

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class ViewerWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server_.name().empty());
        display_ = XOpenDisplay(server_.name().c_str());
        ASSERT_NE(display_, nullptr);
        XSetErrorHandler(IgnoreXError);
        previousDisplay_ = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        setenv("DISPLAY", server_.name().c_str(), 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        host_.hostId = std::string(32, 'B');
        host_.ipv4 = htonl(INADDR_LOOPBACK);
    }
    void StartSessions(const ClientOptions& options) {
        sessions_ = std::make_unique<ViewerSessions>(app_, VIEWER_PROGRAM_DIR, options);
    }
    void TearDown() override {
        sessions_.reset();
        unsetenv("SDL_VIDEO_X11_XINPUT2");
        if (display_) XCloseDisplay(display_);
        setenv("DISPLAY", previousDisplay_.c_str(), 1);
    }

    // The viewer's top-level window, once mapped.
    Window ViewerWindow() { return vantric::test::WindowNamed(display_, "Quorel Remote Desktop"); }
    std::pair<int, int> Size(Window window) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        return {attributes.width, attributes.height};
    }
    // A click at (x, y): the pointer comes first, and the press follows once the window has
    // drawn with the pointer there (every event makes it draw a few frames), so the overlay,
    // as last drawn, knows what lies under the pointer. Three draws: one may have begun
    // before the pointer moved, and the overlay takes an earlier click's press and release
    // a frame each, holding the pointer until the release.
    void Click(vantric::test::WindowDraws& draws, int x, int y) {
        ASSERT_TRUE(draws.WaitForDrawsAfter(
            [&] {
                XTestFakeMotionEvent(display_, 0, x, y, CurrentTime);
                XSync(display_, False);
            },
            3))
            << "the window did not draw after the pointer moved";
        // A press and a release between two frames show to the overlay as a press held
        // for a frame.
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

    vantric::test::PrivateXvfb server_{"", std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"};
    Display* display_ = nullptr;
    std::string previousDisplay_;
    test::TestViewerApp app_;
    LanHostRecord host_;
    std::unique_ptr<ViewerSessions> sessions_;
};

TEST_F(ViewerWindowTest, TheFullScreenButtonCoversTheScreenAndTheSecondPressRestoresTheWindow) {
    // A host that does not answer: the window waits with its spinner, no popup in the way.
    ClientOptions options;
    options.hostPort = vantric::test::FreePort();
    StartSessions(options);
    ASSERT_TRUE(sessions_->StartLanViewerSession(host_));
    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = ViewerWindow()) != 0; }, 20s));
    EXPECT_EQ(Size(window), (std::pair{1280, 800}));
    // The toolbar's first button, at the top centre of the centred window.
    const int buttonX = (kScreenWidth - 1280) / 2 + 640 - 90 + 38;
    const int buttonY = (kScreenHeight - 800) / 2 + 16;
    vantric::test::WindowDraws draws(server_.name(), window);
    Click(draws, buttonX, buttonY);
    ASSERT_TRUE(WaitUntil([&] {
        return Size(ViewerWindow()) == std::pair{kScreenWidth, kScreenHeight};
    })) << "window size "
        << Size(ViewerWindow()).first << "x" << Size(ViewerWindow()).second;
    // The same button, now at the top centre of the screen.
    Click(draws, kScreenWidth / 2 - 90 + 38, 16);
    EXPECT_TRUE(WaitUntil([&] {
        return Size(ViewerWindow()) == std::pair{1280, 800};
    })) << "window size "
        << Size(ViewerWindow()).first << "x" << Size(ViewerWindow()).second;
}

TEST_F(ViewerWindowTest, ClosingTheWindowEndsTheSessionWhichIsThenDestroyed) {
    // No data-channel library: the link cannot connect and nothing is sent.
    ClientOptions options;
    options.libraryFolder = "/nonexistent-folder";
    StartSessions(options);
    ASSERT_TRUE(sessions_->StartLanViewerSession(host_));
    EXPECT_FALSE(sessions_->StartLanViewerSession(host_));
    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = ViewerWindow()) != 0; }, 20s));
    vantric::test::AskToClose(display_, window);
    EXPECT_TRUE(WaitUntil([&] { return sessions_->count() == 0; }, 20s)) << "the session was not destroyed";
    EXPECT_EQ(ViewerWindow(), 0u);
    EXPECT_TRUE(sessions_->StartLanViewerSession(host_)) << "the host can be viewed again";
}

TEST_F(ViewerWindowTest, AClickOnTheToolbarStaysInTheOverlayAndAClickOnThePictureGoesToTheHost) {
    // Without raw input events (as with remote X servers), SDL's global mouse state stays
    // where it was first read; only the window's own events follow the pointer.
    setenv("SDL_VIDEO_X11_XINPUT2", "0", 1);
    test::RecordingLink link;
    const uint32_t peers = link.peers();
    StartSessions(link.options());
    ASSERT_TRUE(sessions_->StartLanViewerSession(host_));
    ASSERT_TRUE(link.Settle(peers, true));
    ASSERT_TRUE(link.Deliver({9, 0, 1}));     // signed in: input goes to the host
    ASSERT_TRUE(link.Deliver({1, 0, 0, 0}));  // the stream started: no spinner over the picture
    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = ViewerWindow()) != 0; }, 20s));
    const int left = (kScreenWidth - 1280) / 2;
    const int top = (kScreenHeight - 800) / 2;
    const auto isPress = [](const test::Bytes& m) { return m.size() == 6 && m[0] == 0 && m[1] == 0 && m[2] != 0; };
    // The toolbar's monitors button, then a point of the picture well away from the overlay.
    vantric::test::WindowDraws draws(server_.name(), window);
    Click(draws, left + 640, top + 16);
    Click(draws, left + 200, top + 500);
    ASSERT_GE(link.WaitSent(isPress, 20s), 0) << "the picture's click did not reach the host";
    int presses = 0;
    for (const test::Bytes& m : link.Sent()) presses += isPress(m) ? 1 : 0;
    EXPECT_EQ(presses, 1) << "the toolbar's click reached the host";
}

// Keys typed into the password popup stay in the overlay; once signed in they go to the host.
TEST_F(ViewerWindowTest, KeysTypedIntoThePasswordPopupDoNotReachTheHost) {
    app_.Answer(ServiceOp::HashSha256, test::Bytes(32, 0xAB));
    test::RecordingLink link;
    const uint32_t peers = link.peers();
    StartSessions(link.options());
    ASSERT_TRUE(sessions_->StartLanViewerSession(host_));
    ASSERT_TRUE(link.Settle(peers, true));
    ASSERT_TRUE(link.Deliver({9, 1, 0}));  // a password is asked
    Window window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = ViewerWindow()) != 0; }, 20s));
    const auto isKey = [](const test::Bytes& m) { return m.size() >= 4 && m[0] == 0 && m[1] == 0x0D; };
    const auto hashed = [&] {
        for (const auto& [op, payload] : app_.requests())
            if (op == ServiceOp::HashSha256) return std::string(payload.begin(), payload.end());
        return std::string();
    };
    vantric::test::WindowDraws draws(server_.name(), window);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    ASSERT_TRUE(WaitUntil([&] {
        Window focused = 0;
        int revert = 0;
        XGetInputFocus(display_, &focused, &revert);
        return focused == window;
    }));
    // The popup's field takes the keys once it was drawn with the keyboard (the window draws
    // every frame while it asks); the popup may come a frame after the window, so the keys
    // are typed again until the digest of what the field holds is asked for.
    bool submitted = false;
    for (int attempt = 0; attempt < 3 && !submitted; ++attempt) {
        ASSERT_TRUE(draws.WaitForDraws(2));
        for (const char* key : {"s", "e", "c", "r", "e", "t", "9"})
            vantric::test::TypeKey(display_, XStringToKeysym(key));
        // Enter is held as a hand holds it: the overlay sees a key down for a frame.
        const KeyCode enter = XKeysymToKeycode(display_, XStringToKeysym("Return"));
        XTestFakeKeyEvent(display_, enter, True, CurrentTime);
        XSync(display_, False);
        ASSERT_TRUE(draws.WaitForDraws(2));
        XTestFakeKeyEvent(display_, enter, False, CurrentTime);
        XSync(display_, False);
        submitted = WaitUntil([&] { return !hashed().empty(); }, 5s);
    }
    ASSERT_TRUE(submitted) << "the popup took no keys";
    EXPECT_NE(hashed().find("secret9"), std::string::npos) << hashed();
    for (const test::Bytes& m : link.Sent()) EXPECT_FALSE(isKey(m)) << "a key reached the host before the sign-in";
    // Accepted: the popup goes and keys go to the host.
    ASSERT_TRUE(link.Deliver({9, 0, 1}));
    bool forwarded = false;
    // A key typed before the window took the sign-in still goes to the popup: typed again.
    for (int attempt = 0; attempt < 3 && !forwarded; ++attempt) {
        vantric::test::TypeKey(display_, XStringToKeysym("a"));
        XSync(display_, False);
        forwarded = link.WaitSent(isKey, 3s) >= 0;
    }
    EXPECT_TRUE(forwarded) << "keys do not reach the host after the sign-in";
}

}  // namespace
}  // namespace vantric::viewer
