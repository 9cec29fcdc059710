// gtest comes before the X headers, whose macros (None, Bool, ...) it would trip over.
#include <gtest/gtest.h>

#include "platform/x11/session_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include "tests/support/x11/x_test_client.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::platform::x11 {
namespace {

// Holds position and size as XGetGeometry reports them. x and y are relative to the window's
// parent, which the frame test relies on.
struct Geometry {
    int x = 0;
    int y = 0;
    unsigned width = 0;
    unsigned height = 0;
    // The defaulted comparison lets EXPECT_EQ compare whole geometries.
    bool operator==(const Geometry&) const = default;
};

// A test client on the shared server that plays the rest of the desktop: windows, the
// root's properties a window manager would keep, the keyboard.
class SessionDesktopTest : public ::testing::Test {
protected:
    // Each test gets its own connection acting as the desktop, plus a separately opened
    // SessionDesktop on the same shared server with no cookie given.
    void SetUp() override {
        const std::string& name = test::SharedXvfbDisplay();
        display_ = XOpenDisplay(name.c_str());
        ASSERT_NE(display_, nullptr);
        root_ = DefaultRootWindow(display_);
        std::string error;
        desktop_ = SessionDesktop::Open(name, std::nullopt, error);
        ASSERT_TRUE(desktop_) << error;
    }

    // The shared server outlives each test, so root properties, Caps Lock and top-level windows
    // are put back for the next one. A failed ASSERT in SetUp may have left display_ null.
    void TearDown() override {
        if (!display_) return;
        XDeleteProperty(display_, root_, AtomOf("_NET_ACTIVE_WINDOW"));
        XDeleteProperty(display_, root_, AtomOf("_NET_SUPPORTED"));
        // PressCapsLock toggles, so one press turns off a lock that a test left on.
        if (test::CapsLocked(display_)) test::PressCapsLock(display_);
        for (Window window : windows_) XDestroyWindow(display_, window);
        XCloseDisplay(display_);
    }

    ::Atom AtomOf(const char* name) { return XInternAtom(display_, name, False); }

    // Only top-level windows are recorded, because children are destroyed with their parent in
    // TearDown. XSync makes the window exist on the server before the desktop's own connection
    // looks for it.
    Window MakeWindow(Window parent, int x, int y, unsigned width, unsigned height) {
        const Window window = XCreateSimpleWindow(display_, parent, x, y, width, height, 0, 0, 0);
        XMapWindow(display_, window);
        XSync(display_, False);
        if (parent == root_) windows_.push_back(window);
        return window;
    }

    // Writes _NET_ACTIVE_WINDOW on the root as a window manager would, as one 32-bit XA_WINDOW
    // item. Xlib takes format-32 data as longs, hence the unsigned long.
    void SetActive(Window window) {
        const unsigned long value = window;
        XChangeProperty(display_, root_, AtomOf("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
        XSync(display_, False);
    }

    // Replaces an atom-list property such as _NET_WM_STATE or _NET_SUPPORTED. The names are
    // interned with only_if_exists False, so atoms that do not exist yet are created.
    void SetAtoms(Window window, const char* property, std::vector<const char*> names) {
        std::vector<unsigned long> atoms;
        for (const char* name : names) atoms.push_back(AtomOf(name));
        XChangeProperty(display_, window, AtomOf(property), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(atoms.data()), static_cast<int>(atoms.size()));
        XSync(display_, False);
    }

    Geometry GeometryOf(Window window) {
        Window root = None;
        Geometry g;
        unsigned border = 0, depth = 0;
        XGetGeometry(display_, window, &root, &g.x, &g.y, &g.width, &g.height, &border, &depth);
        return g;
    }

    Display* display_ = nullptr;
    Window root_ = None;
    std::vector<Window> windows_;
    std::unique_ptr<SessionDesktop> desktop_;
};

// Caps Lock is toggled through the test's own connection, and the desktop must report each new
// state when asked.
TEST_F(SessionDesktopTest, CapsLockFollowsTheKeyboard) {
    EXPECT_EQ(desktop_->CapsLockOn(), false);
    test::PressCapsLock(display_);
    EXPECT_EQ(desktop_->CapsLockOn(), true);
    test::PressCapsLock(display_);
    EXPECT_EQ(desktop_->CapsLockOn(), false);
}

TEST_F(SessionDesktopTest, MovesTheActiveWindowKeepingItsSize) {
    // The deltas reach both -128 and 127 and include a zero move. After each move only x and y may
    // change, and by exactly the delta.
    const struct {
        int dx;
        int dy;
    } moves[] = {{25, -10}, {-128, 127}, {0, 0}, {127, -128}};
    const Window window = MakeWindow(root_, 400, 300, 200, 100);
    SetActive(window);
    // The expectation starts from the server's reported position, not from the arguments of the
    // create call.
    Geometry expected = GeometryOf(window);
    for (const auto& move : moves) {
        EXPECT_EQ(desktop_->MoveActiveWindowBy(move.dx, move.dy), WindowMove::Moved);
        expected.x += move.dx;
        expected.y += move.dy;
        EXPECT_EQ(GeometryOf(window), expected) << move.dx << "," << move.dy;
    }
}

// The active window is a child of a frame window. The desktop must move the top-level ancestor, so
// the frame goes from (100,100) to (130,140) while the client keeps its (5,20) offset inside it.
TEST_F(SessionDesktopTest, MovesTheFrameThatHoldsTheActiveWindow) {
    const Window frame = MakeWindow(root_, 100, 100, 220, 140);
    const Window client = MakeWindow(frame, 5, 20, 210, 115);
    SetActive(client);
    EXPECT_EQ(desktop_->MoveActiveWindowBy(30, 40), WindowMove::Moved);
    EXPECT_EQ(GeometryOf(frame), (Geometry{130, 140, 220, 140}));
    EXPECT_EQ(GeometryOf(client), (Geometry{5, 20, 210, 115}));
}

// Only a window with both maximized states, in either order and among other states, stays in
// place. One direction alone still lets it move.
TEST_F(SessionDesktopTest, AWindowMaximizedBothWaysStays) {
    const struct {
        std::vector<const char*> states;
        WindowMove result;
    } cases[] = {
        {{"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}, WindowMove::Maximized},
        {{"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT"},
         WindowMove::Maximized},
        {{"_NET_WM_STATE_MAXIMIZED_VERT"}, WindowMove::Moved},
        {{"_NET_WM_STATE_MAXIMIZED_HORZ"}, WindowMove::Moved},
        {{}, WindowMove::Moved},
    };
    // Each case uses a fresh window, so a state from one case cannot carry into the next.
    for (const auto& c : cases) {
        const Window window = MakeWindow(root_, 50, 60, 300, 200);
        SetAtoms(window, "_NET_WM_STATE", c.states);
        SetActive(window);
        const Geometry before = GeometryOf(window);
        EXPECT_EQ(desktop_->MoveActiveWindowBy(10, 10), c.result) << c.states.size();
        const Geometry after = GeometryOf(window);
        // The geometry must be unchanged exactly when the result is Maximized.
        EXPECT_EQ(after == before, c.result == WindowMove::Maximized) << c.states.size();
    }
}

TEST_F(SessionDesktopTest, NothingMovesWithoutAnActiveWindow) {
    const Window bystander = MakeWindow(root_, 10, 10, 50, 50);
    const Geometry before = GeometryOf(bystander);
    // At this point there is no _NET_ACTIVE_WINDOW property at all, because the previous test's
    // TearDown deleted it.
    EXPECT_EQ(desktop_->MoveActiveWindowBy(5, 5), WindowMove::NoActiveWindow);
    SetActive(None);
    EXPECT_EQ(desktop_->MoveActiveWindowBy(5, 5), WindowMove::NoActiveWindow);
    // This id names a window that no longer exists on the server. Asking about it gives an X
    // error, which must still end in NoActiveWindow without marking the desktop Lost.
    const Window gone = XCreateSimpleWindow(display_, root_, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display_, gone);
    SetActive(gone);
    EXPECT_EQ(desktop_->MoveActiveWindowBy(5, 5), WindowMove::NoActiveWindow);
    EXPECT_EQ(GeometryOf(bystander), before);
    EXPECT_FALSE(desktop_->Lost());
}

// Advertising _NET_MOVERESIZE_WINDOW makes the desktop send a request instead of moving the window
// itself. SubstructureRedirect on the root lets this connection receive that request as a window
// manager would. It also redirects MakeWindow's map, so the loop below skips that MapRequest.
TEST_F(SessionDesktopTest, AWindowManagerIsAskedToMoveTheWindow) {
    SetAtoms(root_, "_NET_SUPPORTED", {"_NET_ACTIVE_WINDOW", "_NET_MOVERESIZE_WINDOW"});
    XSelectInput(display_, root_, SubstructureRedirectMask);
    const Window window = MakeWindow(root_, 200, 150, 100, 80);
    SetActive(window);
    EXPECT_EQ(desktop_->MoveActiveWindowBy(-20, 35), WindowMove::Moved);

    XEvent event{};
    bool received = false;
    pollfd poller{ConnectionNumber(display_), POLLIN, 0};
    // XPending drains events already queued before waiting. poll gives up after 5 seconds with no
    // new input, so the loop ends even if the message never comes.
    while (!received && (XPending(display_) || poll(&poller, 1, 5000) > 0)) {
        XNextEvent(display_, &event);
        received = event.type == ClientMessage && event.xclient.message_type == AtomOf("_NET_MOVERESIZE_WINDOW");
    }
    XSelectInput(display_, root_, NoEventMask);
    ASSERT_TRUE(received);
    EXPECT_EQ(event.xclient.window, window);
    // The flags hold the gravity in bits 0–7, and bits 8 and 9 mark x and y as given. The value 2
    // in bits 12–15 is the EWMH source indication for a pager or direct user action. The width and
    // height bits are clear.
    EXPECT_EQ(event.xclient.data.l[0], NorthWestGravity | (1 << 8) | (1 << 9) | (2 << 12));
    // The position is absolute: 200 − 20 = 180, and below, 150 + 35 = 185.
    EXPECT_EQ(event.xclient.data.l[1], 180);
    EXPECT_EQ(event.xclient.data.l[2], 185);
    // Moving it is the manager's job.
    EXPECT_EQ(GeometryOf(window), (Geometry{200, 150, 100, 80}));
}

// A private server is used, so stopping it does not take the shared server away from other tests.
TEST(SessionDesktopConnection, ALostServerAnswersNothingAndKeepsTheProcess) {
    test::PrivateXvfb server;
    ASSERT_NE(server.name(), "");
    std::string error;
    auto desktop = SessionDesktop::Open(server.name(), std::nullopt, error);
    ASSERT_TRUE(desktop) << error;
    ASSERT_EQ(desktop->CapsLockOn(), false);
    // Once the server is gone, the desktop must answer with no Caps Lock state, Lost and Failed,
    // while the test process keeps running.
    server.Stop();
    EXPECT_EQ(desktop->CapsLockOn(), std::nullopt);
    EXPECT_TRUE(desktop->Lost());
    EXPECT_EQ(desktop->MoveActiveWindowBy(1, 1), WindowMove::Failed);
}

TEST(SessionDesktopConnection, NoServerNoDesktop) {
    std::string error;
    // This is a display number expected to have no server. Open must fail and set an error.
    EXPECT_FALSE(SessionDesktop::Open(":65000", std::nullopt, error));
    EXPECT_NE(error, "");
}

}  // namespace
}  // namespace vantric::platform::x11
