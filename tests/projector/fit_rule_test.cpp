// Where pictures land in the projector's window.
#include <gtest/gtest.h>

#include "projector/window/fit_rule.h"

namespace {

using vantric::projector::FitPicture;
using vantric::projector::FitRect;

// One picture size, rotation and window size, with the rectangle FitPicture must return as x, y,
// width, height.
struct FitCase {
    const char* name;
    int width, height, rotation, windowWidth, windowHeight;
    FitRect expected;
};

// Truncation example: 1000 x 333 in 1280 x 800 scales to 1280 wide and 333 × 1280 / 1000 = 426.24,
// cut to 426 high; (800 − 426) / 2 = 187 from the top.
TEST(FitRuleTest, PicturesFillOneSideAndAreCentred) {
    const FitCase cases[] = {
        {"wide picture, bands above and below", 1600, 900, 0, 1280, 800, {0, 40, 1280, 720}},
        {"narrow picture, bands left and right", 600, 800, 0, 1280, 800, {340, 0, 600, 800}},
        {"same shape", 640, 400, 180, 1280, 800, {0, 0, 1280, 800}},
        {"turned 90: fitted turned, drawn unturned about the centre", 400, 200, 90, 1280, 800, {240, 200, 800, 400}},
        {"turned 270", 400, 200, 270, 1280, 800, {240, 200, 800, 400}},
        {"truncated height, integer shift", 1000, 333, 0, 1280, 800, {0, 187, 1280, 426}},
        {"empty picture", 0, 100, 0, 1280, 800, {0, 0, 0, 0}},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(FitPicture(c.width, c.height, c.rotation, c.windowWidth, c.windowHeight), c.expected) << c.name;
}

}  // namespace
