// The screen grabber on Xvfb screens of each depth: only 24 and 32 bits give the 32-bit
// pixels the encoder takes; any other depth is refused when opening, never per frame.
#include <gtest/gtest.h>

#include <string>

#include "platform/x11/screen_grabber.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

TEST(ScreenGrabberDepth, OnlyScreensOf24Or32BitsAreCaptured) {
    struct Case {
        int depth;
        bool opens;
    } cases[] = {{24, true}, {16, false}, {8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        PrivateXvfb server({}, "320x240x" + std::to_string(c.depth));
        ASSERT_FALSE(server.name().empty());
        std::string error;
        auto grabber = platform::x11::ScreenGrabber::Open(server.name(), 0, error);
        EXPECT_EQ(grabber != nullptr, c.opens) << error;
        if (grabber) {
            EXPECT_TRUE(grabber->Grab());
        } else {
            EXPECT_NE(error.find(std::to_string(c.depth) + " bits"), std::string::npos) << error;
        }
    }
}

}  // namespace
}  // namespace vantric::test
