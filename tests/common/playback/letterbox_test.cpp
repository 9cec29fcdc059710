// Where pictures of each shape land in windows of each shape.
#include <gtest/gtest.h>

#include "common/playback/letterbox.h"

namespace {

using vantric::LetterboxRect;
using vantric::PictureRect;

TEST(Letterbox, RectanglesOfPictureAndWindowShapes) {
    struct Case {
        int pictureWidth, pictureHeight, clientWidth, clientHeight;
        PictureRect rect;
    };
    const Case cases[] = {
        {1280, 720, 1280, 800, {0, 40, 1280, 760}},  // wider: bands above and below
        {1920, 1080, 1280, 800, {0, 40, 1280, 760}},
        {640, 480, 1280, 800, {106, 0, 1174, 800}},      // narrower: bands left and right
        {1080, 1920, 1920, 1080, {656, 0, 1264, 1080}},  // a phone held upright
        {1280, 800, 1280, 800, {0, 0, 1280, 800}},       // the same shape fills the window
        {640, 400, 1280, 800, {0, 0, 1280, 800}},
        {1920, 1080, 801, 600, {0, 74, 801, 526}},  // odd band: the bottom one is a pixel taller
        {1920, 1080, 1, 1, {0, 0, 1, 1}},
        {0, 0, 1280, 800, {0, 0, 1280, 800}},  // no picture yet
        {1280, 720, 0, 0, {0, 0, 0, 0}},       // a minimised window
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LetterboxRect(c.pictureWidth, c.pictureHeight, c.clientWidth, c.clientHeight), c.rect)
            << c.pictureWidth << "x" << c.pictureHeight << " in " << c.clientWidth << "x" << c.clientHeight;
    }
}

}  // namespace
