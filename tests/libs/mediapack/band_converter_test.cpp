#include "band_converter.h"

#include <gtest/gtest.h>

#include <libyuv/convert.h>

#include <random>
#include <vector>

namespace mediapack {
namespace {

struct Planes {
    Planes(int width, int height)
        : y(static_cast<size_t>(width) * height),
          u(static_cast<size_t>(width / 2) * (height / 2)),
          v(u.size()),
          width(width) {}
    I420Planes View() { return {y.data(), width, u.data(), width / 2, v.data(), width / 2}; }
    std::vector<uint8_t> y, u, v;
    int width;
};

// Cutting a frame into strips shared by several threads gives exactly what one whole-frame
// conversion gives, for every thread count, one strip or many (the last one longer), both
// pixel sizes and bottom-up images.
TEST(BandConverter, BandsMatchOneWholeConversion) {
    struct Case {
        int bytesPerPixel, width, height, threads;
        bool bottomUp;
    } cases[] = {
        {4, 64, 48, 1, false},   {4, 64, 48, 3, false},  {4, 64, 48, 8, true},   {4, 30, 10, 8, false},
        {4, 16, 2, 8, false},    {3, 62, 34, 4, false},  {3, 62, 34, 5, true},   {4, 128, 100, 8, true},
        {4, 96, 1080, 4, false}, {3, 96, 1080, 4, true}, {4, 40, 200, 1, false}, {3, 40, 226, 3, false},
    };
    std::mt19937 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytesPerPixel << " bytes, " << c.width << "x" << c.height << ", "
                                        << c.threads << " threads" << (c.bottomUp ? ", bottom-up" : ""));
        const int stride = c.width * c.bytesPerPixel + 8;
        std::vector<uint8_t> frame(static_cast<size_t>(stride) * c.height);
        for (auto& byte : frame) byte = static_cast<uint8_t>(random());
        const uint8_t* first = c.bottomUp ? frame.data() + static_cast<size_t>(stride) * (c.height - 1) : frame.data();
        const int step = c.bottomUp ? -stride : stride;

        Planes expected(c.width, c.height);
        const I420Planes e = expected.View();
        ASSERT_EQ(c.bytesPerPixel == 4 ? libyuv::ARGBToI420(first, step, e.y, e.y_stride, e.u, e.u_stride, e.v,
                                                            e.v_stride, c.width, c.height)
                                       : libyuv::RGB24ToI420(first, step, e.y, e.y_stride, e.u, e.u_stride, e.v,
                                                             e.v_stride, c.width, c.height),
                  0);

        // Several frames through one converter, each into a fresh picture.
        BandConverter converter(c.bytesPerPixel, c.width, c.height, c.threads);
        for (int round = 0; round < 3; ++round) {
            Planes actual(c.width, c.height);
            ASSERT_TRUE(converter.Convert(first, step, actual.View()));
            EXPECT_EQ(actual.y, expected.y);
            EXPECT_EQ(actual.u, expected.u);
            EXPECT_EQ(actual.v, expected.v);
        }
    }
}

}  // namespace
}  // namespace mediapack
