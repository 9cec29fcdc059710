/*
 * Checks ChooseOutputSize, which fits the captured size into the requested box, the maximum box
 * and the long- and short-side limits, keeping the aspect ratio, never enlarging and rounding down
 * to even sizes. Also checks EncoderBitrate.
 */
#include <gtest/gtest.h>

#include "capture/screen/output_size.h"

namespace vantric::capture {
namespace {

struct SizeCase {
    uint32_t width;
    uint32_t height;
    int32_t requestedW, requestedH, maxW, maxH, longSide, shortSide;
    FrameSize expected;
};

class OutputSize : public testing::TestWithParam<SizeCase> {};

TEST_P(OutputSize, FollowsTheRequestBoxAndSides) {
    const SizeCase& c = GetParam();
    screen::CaptureOptions options;
    options.RequestedWidth = c.requestedW;
    options.RequestedHeight = c.requestedH;
    options.MaxWidth = c.maxW;
    options.MaxHeight = c.maxH;
    options.MaxLongSide = c.longSide;
    options.MaxShortSide = c.shortSide;
    EXPECT_EQ(ChooseOutputSize(c.width, c.height, options), c.expected);
}

// A box applies in either orientation: 1080x1920 with a 1280x720 box gives 720x1280, and with a
// 1920x1080 box it stays whole. Odd sizes drop to even, 1365x767 to 1364x766, so 1x1 becomes 0x0.
// Side limits of 3840 and 2160 do not enlarge 1920x1080.
INSTANTIATE_TEST_SUITE_P(Table, OutputSize,
                         testing::Values(SizeCase{2560, 1440, 1920, 1080, 0, 0, 0, 0, {1920, 1080}},
                                         SizeCase{1920, 1080, 1280, 1024, 0, 0, 0, 0, {1280, 720}},
                                         SizeCase{1080, 1920, 1280, 720, 0, 0, 0, 0, {720, 1280}},
                                         SizeCase{1080, 1920, 1920, 1080, 0, 0, 0, 0, {1080, 1920}},
                                         SizeCase{1280, 720, 1920, 1080, 0, 0, 0, 0, {1280, 720}},
                                         SizeCase{1366, 768, 0, 0, 0, 0, 0, 0, {1366, 768}},
                                         SizeCase{1365, 767, 0, 0, 0, 0, 0, 0, {1364, 766}},
                                         SizeCase{1920, 1080, 0, 0, 1280, 1024, 0, 0, {1280, 720}},
                                         SizeCase{1920, 1080, 0, 0, 0, 0, 1280, 720, {1280, 720}},
                                         SizeCase{1080, 1920, 0, 0, 0, 0, 1280, 720, {720, 1280}},
                                         SizeCase{1920, 1080, 0, 0, 0, 0, 3840, 2160, {1920, 1080}},
                                         SizeCase{1, 1, 0, 0, 0, 0, 0, 0, {0, 0}}));

// Small sizes can give 0, as 480x360 does.
TEST(EncoderBitrate, IntegerFormula) {
    EXPECT_EQ(EncoderBitrate(1280, 720), 5000000);
    EXPECT_EQ(EncoderBitrate(1920, 1080), 11000000);
    EXPECT_EQ(EncoderBitrate(480, 360), 0);
}

}  // namespace
}  // namespace vantric::capture
