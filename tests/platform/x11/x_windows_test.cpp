// The X helpers the tests drive other programs' windows with, while those programs open and
// close windows under them.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/x11/x_windows.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

// Another program's mapped windows, each destroyed right after it appears, until stopped.
class FlickeringWindows {
public:
    explicit FlickeringWindows(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
        if (display_) thread_ = std::thread([this] { Run(); });
    }
    ~FlickeringWindows() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    bool running() const { return display_ != nullptr; }
    int made() const { return made_; }

private:
    void Run() {
        const Window root = DefaultRootWindow(display_);
        while (!stop_) {
            const Window window = XCreateSimpleWindow(display_, root, 0, 0, 40, 40, 0, 0, 0);
            XStoreName(display_, window, "flicker");
            XClassHint hint{const_cast<char*>("flicker"), const_cast<char*>("Flicker")};
            XSetClassHint(display_, window, &hint);
            XMapWindow(display_, window);
            XSync(display_, False);
            XDestroyWindow(display_, window);
            XSync(display_, False);
            ++made_;
        }
    }

    Display* display_;
    std::atomic<bool> stop_{false};
    std::atomic<int> made_{0};
    std::thread thread_;
};

TEST(XWindowsTest, WindowsThatVanishDuringAWalkAreSkipped) {
    PrivateXvfb server;
    ASSERT_FALSE(server.name().empty());
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    {
        FlickeringWindows flicker(server.name());
        ASSERT_TRUE(flicker.running());
        // Xlib's own handler would end the process at the first window gone between the
        // walk's steps.
        for (int round = 0; round < 300 || flicker.made() < 300; ++round) {
            for (const Window window : WindowsNamed(display, "flicker")) {
                ParentOf(display, window);
                ClickInWindow(display, window, 1, 1);
                AskToClose(display, window);
            }
            WindowsOfClass(display, "Flicker");
        }
    }
    // The errors trapped on the way leave the helpers working: a window that stays is found.
    const Window steady = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 40, 0, 0, 0);
    XStoreName(display, steady, "steady");
    XMapWindow(display, steady);
    XSync(display, False);
    EXPECT_EQ(WindowsNamed(display, "steady"), std::vector<Window>{steady});
    EXPECT_EQ(ParentOf(display, steady), DefaultRootWindow(display));
    XDestroyWindow(display, steady);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace vantric::test
