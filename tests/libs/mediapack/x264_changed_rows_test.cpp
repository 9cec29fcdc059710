// X264EncodeChanged gives the same units as X264Encode of the whole frame, though it converts
// only the strips holding changed rows and, with nothing changed, nothing at all: rows it must
// not read are filled with noise, so a conversion of them would show in the bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "band_converter.h"
#include "mediapack/mediapack.h"

namespace {

using Frame = std::vector<uint8_t>;
using Units = std::vector<std::vector<uint8_t>>;

constexpr int kWidth = 320;
constexpr int kHeight = 240;  // whole strips only, so that a strip's rows are known here
constexpr int kStride = kWidth * 4;
// x264's rate control on slice threads depends on which slice finishes first; at a bitrate
// this picture never reaches every row stays at the lowest quantiser, so the units depend on
// the picture alone.
constexpr int kBitrate = 200000000;

// A desktop-like picture: flat areas with a few lines of "text".
Frame Desktop() {
    Frame frame(static_cast<size_t>(kStride) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* p = &frame[static_cast<size_t>(y) * kStride + static_cast<size_t>(x) * 4];
            const bool ink = (y / 12) % 3 == 0 && ((x + y) / 5) % 4 == 0;
            p[0] = ink ? 20 : static_cast<uint8_t>(200 + y / 8);
            p[1] = ink ? 30 : static_cast<uint8_t>(180 + x / 16);
            p[2] = ink ? 40 : 150;
            p[3] = 255;
        }
    }
    return frame;
}

// `before` with new "text" drawn over every row of `ranges`.
Frame Changed(const Frame& before, const std::vector<int32_t>& ranges) {
    Frame frame = before;
    for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
        for (int y = ranges[i]; y < ranges[i + 1]; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                uint8_t* p = &frame[static_cast<size_t>(y) * kStride + static_cast<size_t>(x) * 4];
                const bool ink = (x / 3 + y) % 4 < 2;
                p[0] = ink ? 0 : 250;
                p[1] = ink ? 90 : 240;
                p[2] = ink ? 10 : 230;
            }
        }
    }
    return frame;
}

// `frame` with noise in every strip that holds no changed row.
Frame NoiseOutsideChangedStrips(const Frame& frame, const std::vector<int32_t>& ranges) {
    constexpr int kStrip = mediapack::BandConverter::kStripRows;
    std::vector<bool> changed(kHeight / kStrip, false);
    for (size_t i = 0; i + 1 < ranges.size(); i += 2)
        for (int y = ranges[i]; y < ranges[i + 1]; ++y) changed[static_cast<size_t>(y / kStrip)] = true;
    std::mt19937 random(5);
    Frame noisy = frame;
    for (int y = 0; y < kHeight; ++y) {
        if (changed[static_cast<size_t>(y / kStrip)]) continue;
        for (int x = 0; x < kStride; ++x) noisy[static_cast<size_t>(y) * kStride + x] = static_cast<uint8_t>(random());
    }
    return noisy;
}

std::vector<uint8_t> Unit(const std::vector<uint8_t>& out, uint32_t length) {
    return {out.begin(), out.begin() + length};
}

// The first frame, the changed frame, then two refinements, each converted whole.
Units EncodedWhole(const Frame& first, const Frame& changed, int out_width, int out_height) {
    EXPECT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, kWidth, kHeight, out_width, out_height, kBitrate), 0);
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(out_width, out_height));
    Units units;
    for (const Frame* frame : {&first, &changed, &changed, &changed}) {
        uint32_t length = 0;
        X264Encode(frame->data(), kStride, out.data(), &length, 0);
        units.push_back(Unit(out, length));
    }
    X264Release();
    return units;
}

// The same frames through X264EncodeChanged: the changed frame as `given` with its ranges,
// the refinements as pure noise with nothing changed.
Units EncodedChanged(const Frame& first, const Frame& given, const std::vector<int32_t>& ranges, int out_width,
                     int out_height) {
    EXPECT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, kWidth, kHeight, out_width, out_height, kBitrate), 0);
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(out_width, out_height));
    Units units;
    uint32_t length = 0;
    X264Encode(first.data(), kStride, out.data(), &length, 0);
    units.push_back(Unit(out, length));
    X264EncodeChanged(given.data(), kStride, ranges.data(), static_cast<int>(ranges.size() / 2), out.data(), &length);
    units.push_back(Unit(out, length));
    const Frame noise = NoiseOutsideChangedStrips(first, {});
    for (int refine = 0; refine < 2; ++refine) {
        X264EncodeChanged(noise.data(), kStride, nullptr, 0, out.data(), &length);
        units.push_back(Unit(out, length));
    }
    X264Release();
    return units;
}

TEST(X264EncodeChanged, UnitsMatchAWholeConversion) {
    struct Case {
        const char* name;
        std::vector<int32_t> ranges;
        bool scaled;  // a scaled frame reads every row, so nothing may be noise
    } cases[] = {
        {"one strip", {40, 50}, false},
        {"two strips apart", {20, 24, 200, 210}, false},
        {"across a strip boundary", {15, 17}, false},
        {"top edge", {0, 1}, false},
        {"bottom edge", {239, 240}, false},
        {"whole frame", {0, kHeight}, false},
        {"nothing", {}, false},
        {"scaled, one strip", {40, 50}, true},
        {"scaled, nothing", {}, true},
    };
    const Frame first = Desktop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int out_width = c.scaled ? 160 : kWidth;
        const int out_height = c.scaled ? 120 : kHeight;
        const Frame changed = Changed(first, c.ranges);
        const Frame given = c.scaled ? changed : NoiseOutsideChangedStrips(changed, c.ranges);
        const Units whole = EncodedWhole(first, changed, out_width, out_height);
        const Units partial = EncodedChanged(first, given, c.ranges, out_width, out_height);
        ASSERT_EQ(whole.size(), partial.size());
        for (size_t i = 0; i < whole.size(); ++i) {
            EXPECT_FALSE(whole[i].empty()) << "unit " << i;
            EXPECT_EQ(whole[i], partial[i]) << "unit " << i;
        }
    }
}

// Before any whole conversion there is nothing to keep: the frame is converted whole.
TEST(X264EncodeChanged, TheFirstFrameIsConvertedWhole) {
    const Frame frame = Desktop();
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(kWidth, kHeight));
    uint32_t length = 0;
    ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, kWidth, kHeight, kWidth, kHeight, kBitrate), 0);
    X264Encode(frame.data(), kStride, out.data(), &length, 0);
    const std::vector<uint8_t> whole = Unit(out, length);
    X264Release();
    ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, kWidth, kHeight, kWidth, kHeight, kBitrate), 0);
    const int32_t rows[] = {0, 16};
    X264EncodeChanged(frame.data(), kStride, rows, 1, out.data(), &length);
    EXPECT_EQ(Unit(out, length), whole);
    X264Release();
}

// A bottom-up conversion's rows do not match rows counted from the top: after an upside-down
// encode the next frame is converted whole.
TEST(X264EncodeChanged, AfterAnUpsideDownEncodeTheFrameIsConvertedWhole) {
    const Frame frame = Desktop();
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(kWidth, kHeight));
    uint32_t length = 0;
    const auto encode = [&](bool changed) {
        EXPECT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, kWidth, kHeight, kWidth, kHeight, kBitrate), 0);
        X264EncodeVFlip(frame.data(), kStride, out.data(), &length);
        const int32_t rows[] = {0, 16};
        if (changed)
            X264EncodeChanged(frame.data(), kStride, rows, 1, out.data(), &length);
        else
            X264Encode(frame.data(), kStride, out.data(), &length, 0);
        const std::vector<uint8_t> unit = Unit(out, length);
        X264Release();
        return unit;
    };
    const std::vector<uint8_t> whole = encode(false);
    EXPECT_FALSE(whole.empty());
    EXPECT_EQ(encode(true), whole);
}

}  // namespace
