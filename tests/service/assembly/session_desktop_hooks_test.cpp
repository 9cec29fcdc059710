// gtest comes before the X headers, whose macros (None, Bool, ...) it would trip over.
#include <gtest/gtest.h>

#include "service/assembly/session_desktop_hooks.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xauth.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "tests/support/child_process.h"
#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::service {
namespace {

platform::SessionInfo SessionOn(const std::string& display, std::vector<std::string> extra = {}) {
    platform::SessionInfo session;
    session.id = "test";
    session.uid = getuid();
    session.gid = getgid();
    session.state = platform::SessionState::Active;
    session.display = display;
    session.environment = {"DISPLAY=" + display};
    session.environment.insert(session.environment.end(), extra.begin(), extra.end());
    return session;
}

TEST(SessionDesktopHooksDisplayTest, NameTheSessionsDisplayAndAuthority) {
    test::TempDir home;
    const std::string homeAuthority = home.path() + "/.Xauthority";
    std::FILE* file = std::fopen(homeAuthority.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    test::TempDir emptyHome;
    struct Case {
        std::optional<platform::SessionInfo> session;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, {}},
        {SessionOn(":7", {"XAUTHORITY=/run/user/1000/xauth"}), {"DISPLAY=:7", "XAUTHORITY=/run/user/1000/xauth"}},
        {SessionOn(":8", {"HOME=" + home.path()}), {"DISPLAY=:8", "XAUTHORITY=" + homeAuthority}},
        {SessionOn(":9", {"HOME=" + emptyHome.path()}), {"DISPLAY=:9"}},
    };
    for (const Case& c : cases) {
        SessionDesktopHooks hooks([&c] { return c.session; });
        EXPECT_EQ(hooks.DisplayEnvironment(), c.expected);
    }
}

// The user's side of the desktop: the keyboard and a window made active as a window
// manager would.
class SessionDesktopHooksTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(test::SharedXvfbDisplay().c_str());
        ASSERT_NE(display_, nullptr);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 100, 120, 200, 150, 0, 0, 0);
        XMapWindow(display_, window_);
        const unsigned long active = window_;
        XChangeProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False),
                        XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&active), 1);
        XSync(display_, False);
    }

    void TearDown() override {
        if (!display_) return;
        if (test::CapsLocked(display_)) test::PressCapsLock(display_);
        XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False));
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }

    std::pair<int, int> WindowPosition() {
        Window root = None;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(display_, window_, &root, &x, &y, &width, &height, &border, &depth);
        return {x, y};
    }

    SessionDesktopHooks HooksFor(const std::optional<platform::SessionInfo>* session) {
        return SessionDesktopHooks([session] { return *session; });
    }

    Display* display_ = nullptr;
    Window window_ = None;
};

TEST_F(SessionDesktopHooksTest, ReachTheActiveSessionsDesktop) {
    const std::optional<platform::SessionInfo> session = SessionOn(test::SharedXvfbDisplay());
    SessionDesktopHooks hooks = HooksFor(&session);
    EXPECT_FALSE(hooks.CapsLockOn());
    test::PressCapsLock(display_);
    EXPECT_TRUE(hooks.CapsLockOn());
    hooks.MoveForegroundWindowBy(-7, 9);
    EXPECT_EQ(WindowPosition(), std::make_pair(93, 129));
}

TEST_F(SessionDesktopHooksTest, WithoutADesktopCapsLockIsOffAndNothingMoves) {
    test::TempDir dir;
    const std::string foreignFile = dir.path() + "/Xauthority";
    std::fclose(std::fopen(foreignFile.c_str(), "wb"));
    platform::SessionInfo foreign = SessionOn(test::SharedXvfbDisplay(), {"XAUTHORITY=" + foreignFile});
    foreign.uid = getuid() + 1;  // the file is not this user's
    const std::optional<platform::SessionInfo> cases[] = {std::nullopt, SessionOn(":65000"), foreign};
    test::PressCapsLock(display_);
    for (const auto& session : cases) {
        SessionDesktopHooks hooks = HooksFor(&session);
        EXPECT_FALSE(hooks.CapsLockOn());
        hooks.MoveForegroundWindowBy(10, 10);
        EXPECT_EQ(WindowPosition(), std::make_pair(100, 120));
    }
}

TEST_F(SessionDesktopHooksTest, FollowTheSessionWhenItChanges) {
    std::optional<platform::SessionInfo> session = SessionOn(":65000");
    SessionDesktopHooks hooks = HooksFor(&session);
    test::PressCapsLock(display_);
    EXPECT_FALSE(hooks.CapsLockOn());
    // A new session is tried at once, without waiting out the pause after a failure.
    session = SessionOn(test::SharedXvfbDisplay());
    EXPECT_TRUE(hooks.CapsLockOn());
    session.reset();
    EXPECT_FALSE(hooks.CapsLockOn());
}

}  // namespace
}  // namespace vantric::service
