// The size a JPEG is decoded at: the smallest of libjpeg's sizes that still covers the
// picture's fitted box on the screen, turned pictures fitted turned, and never more pixels
// than the limit.
#include <gtest/gtest.h>

#include "projector/window/jpeg_picture.h"

namespace {

using vantric::projector::JpegScaleDenominator;
using vantric::projector::ScreenSize;

TEST(JpegPictureTest, DecodedAtTheSmallestSizeThatCoversTheScreen) {
    const struct {
        const char* what;
        int width, height, rotation;
        ScreenSize screen;
        int denominator;
    } cases[] = {
        {"12-megapixel photo on 1280 x 800: 2000 x 1500 covers 1066 x 800", 4000, 3000, 0, {1280, 800}, 2},
        {"the same on 640 x 400: 1000 x 750 covers 533 x 400", 4000, 3000, 0, {640, 400}, 4},
        {"48 megapixels on 1280 x 800", 8000, 6000, 0, {1280, 800}, 4},
        {"tiny screen", 8000, 6000, 0, {320, 200}, 8},
        {"smaller than the screen: full size", 1000, 750, 0, {1280, 800}, 1},
        {"just too small at half size", 2000, 1500, 0, {1280, 800}, 1},
        {"portrait photo unturned: 750 x 1000 covers 600 x 800", 3000, 4000, 0, {1280, 800}, 4},
        {"stored sideways, turned 90: fitted as 1066 x 800 turned", 3000, 4000, 90, {1280, 800}, 2},
        {"unknown screen: full size", 4000, 3000, 0, {0, 0}, 1},
        {"200 megapixels, unknown screen: a half is within the pixel limit", 16320, 12240, 0, {0, 0}, 2},
        {"300 megapixels, unknown screen: a quarter", 20000, 15000, 0, {0, 0}, 4},
        {"300 megapixels on 16000 x 12000: the pixel limit before the screen", 20000, 15000, 0, {16000, 12000}, 4},
        {"65535 square: an eighth, and no less", 65535, 65535, 0, {1280, 800}, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JpegScaleDenominator(c.width, c.height, c.rotation, c.screen), c.denominator);
    }
}

}  // namespace
