// Test support: the draws another client makes into a window are counted one by one, also
// when they come together before the count looks.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>

#include "tests/support/x11/window_draws.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

TEST(WindowDrawsTest, DrawsThatComeTogetherAreEachCounted) {
    PrivateXvfb server;
    ASSERT_FALSE(server.name().empty());
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 100, 100, 0, 0, 0);
    XMapWindow(display, window);
    GC gc = XCreateGC(display, window, 0, nullptr);
    XSync(display, False);

    {
        WindowDraws draws(server.name(), window);
        // Three frames, each a request of its own as a program presents them, all drawn
        // before the count first looks.
        const auto drawThreeTimes = [&] {
            for (int i = 0; i < 3; ++i) {
                XFillRectangle(display, window, gc, 0, 0, 100, 100);
                XSync(display, False);
            }
        };
        EXPECT_TRUE(draws.WaitForDrawsAfter(drawThreeTimes, 3, std::chrono::seconds(5)));
        EXPECT_FALSE(draws.WaitForDraws(1, std::chrono::milliseconds(300))) << "a draw was counted twice";
    }
    XFreeGC(display, gc);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace vantric::test
