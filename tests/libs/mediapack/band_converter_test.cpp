/*
 * Checks BandConverter, which converts packed 4- or 3-byte-per-pixel frames to I420 in row strips
 * over several threads, against one libyuv call on the whole frame. Planes owns tightly packed Y,
 * U and V buffers, so comparing its vectors compares exactly the picture. The first test feeds
 * whole frames through Convert. The second feeds ConvertRows and tracks, strip by strip, which
 * frame each part of the picture should come from.
 */
#include "band_converter.h"

#include <gtest/gtest.h>

#include <libyuv/convert.h>

#include <algorithm>
#include <climits>
#include <random>
#include <span>
#include <vector>

namespace mediapack {
namespace {

// Chroma planes are half width by half height by integer division; every case here uses even
// sizes, so no row or column is dropped.
struct Planes {
    Planes(int width, int height)
        : y(static_cast<size_t>(width) * height),
          u(static_cast<size_t>(width / 2) * (height / 2)),
          v(u.size()),
          width(width) {}
    // The view points into the vectors, so the Planes must outlive it and must not be resized
    // while it is in use.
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
        // Eight padding bytes past each row make a converter that assumes width times bytes per
        // pixel read the wrong bytes; the padding is random too.
        const int stride = c.width * c.bytesPerPixel + 8;
        std::vector<uint8_t> frame(static_cast<size_t>(stride) * c.height);
        for (auto& byte : frame) byte = static_cast<uint8_t>(random());
        // A bottom-up image starts at its last row and steps back by the stride; for 64x48 at 4
        // bytes the stride is 264 and the first row is at 264 * 47.
        const uint8_t* first = c.bottomUp ? frame.data() + static_cast<size_t>(stride) * (c.height - 1) : frame.data();
        const int step = c.bottomUp ? -stride : stride;

        Planes expected(c.width, c.height);
        const I420Planes e = expected.View();
        // The reference comes straight from libyuv, chosen by pixel size, so any difference lies
        // in how the strips are cut or joined.
        ASSERT_EQ(c.bytesPerPixel == 4 ? libyuv::ARGBToI420(first, step, e.y, e.y_stride, e.u, e.u_stride, e.v,
                                                            e.v_stride, c.width, c.height)
                                       : libyuv::RGB24ToI420(first, step, e.y, e.y_stride, e.u, e.u_stride, e.v,
                                                             e.v_stride, c.width, c.height),
                  0);

        // Several frames through one converter, each into a fresh picture.
        BandConverter converter(c.bytesPerPixel, c.width, c.height, c.threads);
        // Every round must equal the same reference, so nothing left from an earlier call may
        // change a later picture.
        for (int round = 0; round < 3; ++round) {
            Planes actual(c.width, c.height);
            ASSERT_TRUE(converter.Convert(first, step, actual.View()));
            EXPECT_EQ(actual.y, expected.y);
            EXPECT_EQ(actual.u, expected.u);
            EXPECT_EQ(actual.v, expected.v);
        }
    }
}

// Only the strips holding a row of the given ranges take the new frame; the others keep the
// previous one. Ranges reaching past the frame are clipped to it (the frame buffer ends at
// its last row, so a read beyond shows under AddressSanitizer), and frames listing different
// numbers of strips follow each other on the same helpers.
TEST(BandConverter, ChangedRowsConvertOnlyTheirStrips) {
    // The cases imply 16-row strips, with a boundary between rows 15 and 16: 100 rows give five of
    // them and a last strip of rows 80 to 100.
    constexpr int kWidth = 64, kHeight = 100, kStride = kWidth * 4;  // six strips, the last 20 rows
    struct Case {
        const char* name;
        std::vector<RowRange> changed;
        // Indices of the strips expected to take the new frame; each range is half-open, so {40,
        // 40} and {50, 10} hold no row.
        std::vector<int> strips;
    } cases[] = {
        {"top row", {{0, 1}}, {0}},
        {"across a strip boundary", {{15, 17}}, {0, 1}},
        {"two apart, out of order", {{90, 91}, {10, 12}}, {0, 5}},
        {"rows of the longer last strip", {{95, 100000}}, {5}},
        {"above the frame", {{-1000, 3}}, {0}},
        {"every row there is", {{INT_MIN, INT_MAX}}, {0, 1, 2, 3, 4, 5}},
        {"empty, upside down or outside", {{50, 10}, {100, 200}, {-5, 0}, {40, 40}}, {}},
        {"nothing", {}, {}},
    };
    std::mt19937 random(7);
    const auto newFrame = [&] {
        std::vector<uint8_t> frame(static_cast<size_t>(kStride) * kHeight);
        for (auto& byte : frame) byte = static_cast<uint8_t>(random());
        return frame;
    };
    const auto convertWhole = [](const std::vector<uint8_t>& frame) {
        Planes planes(kWidth, kHeight);
        const I420Planes p = planes.View();
        libyuv::ARGBToI420(frame.data(), kStride, p.y, p.y_stride, p.u, p.u_stride, p.v, p.v_stride, kWidth, kHeight);
        return planes;
    };
    // The first Convert writes the whole picture, so expected starts as that frame's whole
    // conversion.
    for (const int threads : {1, 3, 8}) {
        BandConverter converter(4, kWidth, kHeight, threads);
        Planes actual(kWidth, kHeight);
        std::vector<uint8_t> frame = newFrame();
        ASSERT_TRUE(converter.Convert(frame.data(), kStride, actual.View()));
        Planes expected = convertWhole(frame);
        // Expected carries across cases and rounds: a strip a case does not list keeps whatever
        // frame last wrote it. This is why failures use ASSERT, since one wrong strip would spoil
        // every later comparison.
        for (int round = 0; round < 20; ++round) {
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.name << ", " << threads << " threads, round " << round);
                frame = newFrame();
                const Planes whole = convertWhole(frame);
                // Copies the new frame's conversion into expected for each listed strip. For strip
                // 5, Y rows 80 to 100 are copied and chroma rows 40 to 50; element offsets are row
                // times plane width.
                for (const int strip : c.strips) {
                    const int top = strip * BandConverter::kStripRows;
                    const int bottom = strip == 5 ? kHeight : top + BandConverter::kStripRows;
                    const auto take = [&](const std::vector<uint8_t>& from, std::vector<uint8_t>& to, int width,
                                          int first, int last) {
                        std::copy(from.begin() + first * width, from.begin() + last * width,
                                  to.begin() + first * width);
                    };
                    take(whole.y, expected.y, kWidth, top, bottom);
                    take(whole.u, expected.u, kWidth / 2, top / 2, bottom / 2);
                    take(whole.v, expected.v, kWidth / 2, top / 2, bottom / 2);
                }
                // The frame buffer is exactly kHeight rows, so a range that is not clipped would
                // read past its end.
                ASSERT_TRUE(converter.ConvertRows(frame.data(), kStride, actual.View(), c.changed));
                ASSERT_EQ(actual.y, expected.y);
                ASSERT_EQ(actual.u, expected.u);
                ASSERT_EQ(actual.v, expected.v);
            }
        }
    }
}

}  // namespace
}  // namespace mediapack
