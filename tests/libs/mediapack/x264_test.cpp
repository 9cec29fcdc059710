// x264 units decoded by FFmpeg give the source picture back: both pixel formats, scaling,
// bottom-up images, joining at a later key frame; under a lowered bitrate a flat area's new
// colour shows in its first frame; a still screen stops costing bits once sharp; output never
// exceeds its capacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "h264_reader.h"
#include "mediapack/mediapack.h"

namespace {

using mediapack_test::H264Reader;
using mediapack_test::NalTypes;
using mediapack_test::Picture;

constexpr int kNalIdr = 5;
constexpr int kNalSps = 7;
constexpr int kNalPps = 8;
constexpr int kKeyFrameInterval = 120;

// A smooth picture, so that scaling keeps it: colour at normalised (u, v) of frame t.
void PatternColour(double u, double v, int t, uint8_t bgr[3]) {
    bgr[0] = static_cast<uint8_t>(128 + 100 * std::sin(2 * M_PI * (u + 0.02 * t)));
    bgr[1] = static_cast<uint8_t>(128 + 100 * std::cos(2 * M_PI * v));
    bgr[2] = static_cast<uint8_t>(128 + 80 * std::sin(2 * M_PI * (u + v)));
}

// The pattern as a caller's frame: bytes_per_pixel 3 or 4, rows stride apart, bottom-up or not.
std::vector<uint8_t> MakeFrame(int width, int height, int bytes_per_pixel, int stride, bool bottom_up, int t) {
    std::vector<uint8_t> frame(static_cast<std::size_t>(stride) * height, 0xEE);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame.data() + static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * stride;
        for (int x = 0; x < width; ++x) {
            uint8_t* pixel = row + x * bytes_per_pixel;
            PatternColour((x + 0.5) / width, (y + 0.5) / height, t, pixel);
            if (bytes_per_pixel == 4) pixel[3] = 0xFF;
        }
    }
    return frame;
}

// PSNR in dB of a decoded picture against a BGRA frame of its size.
double PsnrAgainstFrame(const Picture& picture, const std::vector<uint8_t>& bgra) {
    double squared = 0;
    const std::size_t pixels = static_cast<std::size_t>(picture.width) * picture.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        for (int c = 0; c < 3; ++c) {
            const int d = picture.bgr[i * 3 + c] - bgra[i * 4 + c];
            squared += d * d;
        }
    }
    return 10 * std::log10(255.0 * 255.0 / std::max(squared / (3.0 * pixels), 1e-9));
}

double PsnrAgainstPattern(const Picture& picture, int t) {
    return PsnrAgainstFrame(picture, MakeFrame(picture.width, picture.height, 4, picture.width * 4, false, t));
}

struct EncodeCase {
    const char* name;
    int pixel_format;
    int source_width, source_height;
    int out_width, out_height;
    int row_padding;  // bytes after each row
    bool bottom_up;
    int expected_width, expected_height;
};

class X264RoundTrip : public testing::TestWithParam<EncodeCase> {
protected:
    void TearDown() override { X264Release(); }
};

TEST_P(X264RoundTrip, DecodesToTheSourcePicture) {
    const EncodeCase& c = GetParam();
    const int bytes_per_pixel = c.pixel_format == MEDIAPACK_PIXEL_BGRA ? 4 : 3;
    const int stride = c.source_width * bytes_per_pixel + c.row_padding;
    // Bitrate 0, as callers compute it for small outputs: the library floors it.
    ASSERT_EQ(X264Init(c.pixel_format, c.source_width, c.source_height, c.out_width, c.out_height, 0), 0);

    std::vector<uint8_t> out(mediapack_x264_unit_capacity(c.out_width, c.out_height));
    H264Reader reader;
    for (int t = 0; t < 8; ++t) {
        std::vector<uint8_t> frame =
            MakeFrame(c.source_width, c.source_height, bytes_per_pixel, stride, c.bottom_up, t);
        uint32_t length = 0;
        if (c.bottom_up)
            X264EncodeVFlip(frame.data(), stride, out.data(), &length);
        else
            X264Encode(frame.data(), stride, out.data(), &length, 0);
        ASSERT_GT(length, 0u) << "frame " << t;
        if (t == 0) {
            std::vector<int> types = NalTypes(out.data(), length);
            EXPECT_NE(std::find(types.begin(), types.end(), kNalSps), types.end());
            EXPECT_NE(std::find(types.begin(), types.end(), kNalPps), types.end());
            EXPECT_NE(std::find(types.begin(), types.end(), kNalIdr), types.end());
        }
        std::vector<Picture> pictures = reader.Decode(out.data(), length);
        ASSERT_EQ(pictures.size(), 1u) << "one unit in, one picture out; frame " << t;
        EXPECT_EQ(pictures[0].width, c.expected_width);
        EXPECT_EQ(pictures[0].height, c.expected_height);
        EXPECT_GT(PsnrAgainstPattern(pictures[0], t), 30.0) << "frame " << t;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, X264RoundTrip,
    testing::Values(EncodeCase{"Bgra", MEDIAPACK_PIXEL_BGRA, 320, 240, 320, 240, 0, false, 320, 240},
                    EncodeCase{"Bgr24PaddedRows", MEDIAPACK_PIXEL_BGR24, 318, 240, 318, 240, 2, false, 318, 240},
                    EncodeCase{"BgraScaledDown", MEDIAPACK_PIXEL_BGRA, 683, 384, 320, 180, 0, false, 320, 180},
                    EncodeCase{"Bgr24ScaledUp", MEDIAPACK_PIXEL_BGR24, 160, 120, 320, 240, 0, false, 320, 240},
                    EncodeCase{"Bgr24BottomUp", MEDIAPACK_PIXEL_BGR24, 322, 200, 322, 200, 2, true, 322, 200},
                    EncodeCase{"BgraBottomUp", MEDIAPACK_PIXEL_BGRA, 320, 240, 320, 240, 0, true, 320, 240},
                    EncodeCase{"OddOutputRoundedDown", MEDIAPACK_PIXEL_BGRA, 321, 241, 321, 241, 0, false, 320, 240}),
    [](const testing::TestParamInfo<EncodeCase>& info) { return std::string(info.param.name); });

TEST(X264, ViewerJoinsAtALaterKeyFrame) {
    const int width = 128, height = 96;
    ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, width, height, width, height, 0), 0);
    std::vector<std::vector<uint8_t>> units;
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(width, height));
    for (int t = 0; t < kKeyFrameInterval + 6; ++t) {
        std::vector<uint8_t> frame = MakeFrame(width, height, 4, width * 4, false, t);
        uint32_t length = 0;
        X264Encode(frame.data(), width * 4, out.data(), &length, 0);
        ASSERT_GT(length, 0u);
        units.emplace_back(out.begin(), out.begin() + length);
    }
    X264Release();

    std::vector<std::size_t> key_units;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::vector<int> types = NalTypes(units[i].data(), static_cast<uint32_t>(units[i].size()));
        if (std::find(types.begin(), types.end(), kNalIdr) != types.end()) {
            EXPECT_NE(std::find(types.begin(), types.end(), kNalSps), types.end()) << "unit " << i;
            key_units.push_back(i);
        }
    }
    ASSERT_GE(key_units.size(), 2u);
    EXPECT_EQ(key_units[0], 0u);

    H264Reader late_viewer;
    for (std::size_t i = key_units[1]; i < units.size(); ++i) {
        std::vector<Picture> pictures = late_viewer.Decode(units[i].data(), static_cast<uint32_t>(units[i].size()));
        ASSERT_EQ(pictures.size(), 1u) << "unit " << i;
        EXPECT_GT(PsnrAgainstPattern(pictures[0], static_cast<int>(i)), 30.0) << "unit " << i;
    }
}

TEST(X264, WithoutAnEncoderNothingIsWritten) {
    std::vector<uint8_t> frame = MakeFrame(64, 64, 4, 256, false, 0);
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(64, 64));
    uint32_t length = 123;
    X264Release();
    X264Encode(frame.data(), 256, out.data(), &length, 0);
    EXPECT_EQ(length, 0u);

    for (auto args : std::vector<std::vector<int>>{
             {0, 64, 64, 64, 64}, {28, 0, 64, 64, 64}, {28, 64, 64, 1, 64}, {3, 64, -4, 64, 64}}) {
        EXPECT_EQ(X264Init(args[0], args[1], args[2], args[3], args[4], 1000000), -1);
        length = 123;
        X264Encode(frame.data(), 256, out.data(), &length, 0);
        EXPECT_EQ(length, 0u);
        length = 123;
        X264EncodeVFlip(frame.data(), 256, out.data(), &length);
        EXPECT_EQ(length, 0u);
    }

    // A stride shorter than a row is refused.
    ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, 64, 64, 64, 64, 1000000), 0);
    length = 123;
    X264Encode(frame.data(), 200, out.data(), &length, 0);
    EXPECT_EQ(length, 0u);
    X264Release();
}

TEST(X264, ASecondOfFramesAtTheSetRateCarriesTheRequestedBitrate) {
    // Noise asks for more bits than any bitrate gives, so rate control alone sets the size.
    const int width = 320, height = 240, bitrate = 1000000, seconds = 3;
    for (int rate : {30, 60}) {
        SCOPED_TRACE(rate);
        X264SetFrameRate(rate);
        ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, width, height, width, height, bitrate), 0);
        std::mt19937 random(11);
        std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
        std::vector<uint8_t> out(mediapack_x264_unit_capacity(width, height));
        uint64_t bytes = 0;
        for (int t = 0; t < rate * seconds; ++t) {
            for (auto& byte : frame) byte = static_cast<uint8_t>(random());
            uint32_t length = 0;
            X264Encode(frame.data(), width * 4, out.data(), &length, 0);
            bytes += length;
        }
        X264Release();
        const double delivered = static_cast<double>(bytes) * 8 / seconds;
        EXPECT_GT(delivered / bitrate, 0.8);
        EXPECT_LT(delivered / bitrate, 1.3);
    }
    X264SetFrameRate(30);
}

TEST(X264, ALowerBitrateTakesEffectWithoutAKeyFrame) {
    // Noise at 30 frames a second: one second at the first rate, one at a quarter of it, all
    // within the first key-frame interval. Each rate is measured over 20 frames once the rate
    // control has settled on it (it spends the buffer of the old rate first).
    const int width = 320, height = 240, bitrate = 2000000;
    ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, width, height, width, height, bitrate), 0);
    std::mt19937 random(5);
    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(width, height));
    uint64_t before = 0;
    uint64_t after = 0;
    for (int t = 0; t < 60; ++t) {
        if (t == 30) {
            ASSERT_EQ(X264SetBitrate(bitrate / 4), 0);
        }
        for (auto& byte : frame) byte = static_cast<uint8_t>(random());
        uint32_t length = 0;
        X264Encode(frame.data(), width * 4, out.data(), &length, 0);
        ASSERT_GT(length, 0u) << "frame " << t;
        const auto types = NalTypes(out.data(), length);
        if (t > 0) {
            EXPECT_EQ(std::count(types.begin(), types.end(), kNalIdr), 0) << "frame " << t;
        }
        if (t >= 10 && t < 30) before += length;
        if (t >= 40) after += length;
    }
    X264Release();
    EXPECT_EQ(X264SetBitrate(bitrate), -1) << "no encoder runs";
    const double beforeRate = static_cast<double>(before) * 8 * 30 / 20;
    const double afterRate = static_cast<double>(after) * 8 * 30 / 20;
    EXPECT_GT(beforeRate / bitrate, 0.7);
    EXPECT_LT(afterRate / (bitrate / 4), 1.3);
    EXPECT_LT(afterRate, beforeRate / 2);
}

TEST(X264, ALoweredBitrateKeepsKeyFramesWithinAShortBuffer) {
    // A still picture of noise at 30 frames a second: the key frame that the interval brings
    // after the bitrate was lowered is the largest unit. Under the lowered rate it stays
    // within a few frames' share of it, so that it does not hold a slow link for long.
    const int width = 320, height = 240, bitrate = 4000000, lowered = 1000000;
    X264SetFrameRate(30);
    ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, width, height, width, height, bitrate), 0);
    std::mt19937 random(11);
    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
    for (auto& byte : frame) byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(width, height));
    uint32_t keyFrame = 0;
    for (int t = 0; t < 75; ++t) {
        if (t == 15) {
            ASSERT_EQ(X264SetBitrate(lowered), 0);
        }
        uint32_t length = 0;
        X264Encode(frame.data(), width * 4, out.data(), &length, 0);
        ASSERT_GT(length, 0u) << "frame " << t;
        const auto types = NalTypes(out.data(), length);
        if (t > 15 && std::count(types.begin(), types.end(), kNalIdr) > 0) keyFrame = std::max(keyFrame, length);
    }
    X264Release();
    ASSERT_GT(keyFrame, 0u) << "no key frame after the bitrate was lowered";
    // A tenth of a second of the lowered rate, with room for the rate control's overshoot.
    EXPECT_LE(keyFrame, lowered / 8 / 10 * 2);
}

// A busy screen in BGRA: rows of small glyphs that move sideways on a background whose
// brightness steps, so that every pixel differs from the frame before; a flat square of
// `square` colour (0xRRGGBB) on it.
std::vector<uint8_t> BusyScreenWithSquare(int width, int height, int t, int square_x, int square_y, int square_size,
                                          uint32_t square) {
    std::vector<uint8_t> frame(static_cast<std::size_t>(width) * height * 4);
    uint8_t* p = frame.data();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x, p += 4) {
            const int gx = x + t * 5;
            const bool glyph = ((gx / 3) * 7 + (y / 4) * 13) % 11 < 3 && (y % 24) < 16;
            const uint8_t ink = glyph ? 200 : static_cast<uint8_t>(40 + (t % 20) * 9);
            const bool inSquare =
                x >= square_x && x < square_x + square_size && y >= square_y && y < square_y + square_size;
            p[0] = inSquare ? static_cast<uint8_t>(square) : ink;
            p[1] = inSquare ? static_cast<uint8_t>(square >> 8) : static_cast<uint8_t>(ink + (y >> 4));
            p[2] = inSquare ? static_cast<uint8_t>(square >> 16) : static_cast<uint8_t>(ink + ((x + t * 11) >> 5));
            p[3] = 0xFF;
        }
    }
    return frame;
}

TEST(X264, AStillScreenIsNotRefinedPastWhatTheEyeSees) {
    // A still screen of glyphs for 4 s at 30 frames a second, at the bitrate a 1080p stream
    // has per pixel: once the picture is sharp, the stream stops spending on it, and the key
    // frame at 2 s is not made larger by the bits saved meanwhile (refined down to quantiser 0,
    // the last second took 14 % of the bitrate and that key frame 1.8 times the first).
    const int width = 640, height = 360, bitrate = 1200000, rate = 30;
    X264SetFrameRate(rate);
    ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, width, height, width, height, bitrate), 0);
    const std::vector<uint8_t> frame = BusyScreenWithSquare(width, height, 0, 0, 0, 0, 0);
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(width, height));
    H264Reader reader;
    uint32_t firstKeyFrame = 0;
    uint32_t laterKeyFrame = 0;
    uint64_t lastSecond = 0;
    double sharpness = 0;
    for (int t = 0; t < 4 * rate; ++t) {
        uint32_t length = 0;
        X264Encode(frame.data(), width * 4, out.data(), &length, 0);
        ASSERT_GT(length, 0u) << "frame " << t;
        const auto types = NalTypes(out.data(), length);
        if (std::count(types.begin(), types.end(), kNalIdr) > 0) (t == 0 ? firstKeyFrame : laterKeyFrame) = length;
        if (t >= 3 * rate) lastSecond += length;
        for (const Picture& picture : reader.Decode(out.data(), length)) sharpness = PsnrAgainstFrame(picture, frame);
    }
    X264Release();
    ASSERT_GT(laterKeyFrame, 0u);
    EXPECT_LT(laterKeyFrame, firstKeyFrame * 3 / 2);
    EXPECT_LT(static_cast<double>(lastSecond) * 8, bitrate * 0.05);
    EXPECT_GT(sharpness, 40.0);
}

TEST(X264, UnderALoweredBitrateAFlatAreaTakesItsNewColourInItsFirstFrame) {
    // A busy screen needs far more than the lowered bitrate (a slow link, about 1.7 bit per
    // pixel a second): the encoder runs at its coarsest quantisers. A flat square that
    // changes colour every 10 frames must still mostly show its new colour in the first
    // frame that carries it; otherwise a viewer sees each change several frames late.
    static const uint32_t kColours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
    const int width = 1280, height = 720, size = 64, bitrate = 5000000, lowered = 1600000;
    const int square_x = (width - size) / 2, square_y = (height - size) / 2, changes = 18;
    X264SetFrameRate(30);
    ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, width, height, width, height, bitrate), 0);
    H264Reader reader;
    std::vector<uint8_t> out(mediapack_x264_unit_capacity(width, height));
    int late = 0;
    for (int t = 0; t < 10 * (changes + 1); ++t) {
        if (t == 2) {
            ASSERT_EQ(X264SetBitrate(lowered), 0);
        }
        const uint32_t colour = kColours[(t / 10) % 6];
        const auto frame = BusyScreenWithSquare(width, height, t, square_x, square_y, size, colour);
        uint32_t length = 0;
        X264Encode(frame.data(), width * 4, out.data(), &length, 0);
        ASSERT_GT(length, 0u) << "frame " << t;
        const auto pictures = reader.Decode(out.data(), length);
        ASSERT_EQ(pictures.size(), 1u) << "frame " << t;
        if (t < 10 || t % 10 != 0) continue;
        const uint8_t* bgr =
            pictures[0].bgr.data() + (static_cast<std::size_t>(square_y + size / 2) * width + square_x + size / 2) * 3;
        const bool shown = std::abs(bgr[0] - static_cast<int>(colour & 0xFF)) < 40 &&
                           std::abs(bgr[1] - static_cast<int>(colour >> 8 & 0xFF)) < 40 &&
                           std::abs(bgr[2] - static_cast<int>(colour >> 16 & 0xFF)) < 40;
        if (!shown) ++late;
    }
    X264Release();
    EXPECT_LE(late, 2) << late << " of " << changes << " colour changes shown late";
}

TEST(X264, UnitsNeverExceedTheStatedCapacity) {
    // Noise at a huge bitrate: no unit passes the capacity and nothing is written past it;
    // a picture this small still gets its key frame with the stream headers.
    const int size = 16;
    const uint32_t capacity = mediapack_x264_unit_capacity(size, size);
    ASSERT_EQ(capacity, MEDIAPACK_X264_UNIT_MIN);
    ASSERT_EQ(X264Init(MEDIAPACK_PIXEL_BGRA, size, size, size, size, INT_MAX), 0);
    std::mt19937 random(7);
    const uint8_t guard = 0xA5;
    std::vector<uint8_t> out(capacity + 4096, guard);
    for (int t = 0; t < 20; ++t) {
        std::vector<uint8_t> frame(size * size * 4);
        for (auto& byte : frame) byte = static_cast<uint8_t>(random());
        std::fill(out.begin(), out.end(), guard);
        uint32_t length = 0;
        X264Encode(frame.data(), size * 4, out.data(), &length, 0);
        EXPECT_LE(length, capacity);
        if (t == 0) {
            EXPECT_GT(length, 0u) << "the first key frame must fit";
        }
        for (std::size_t i = capacity; i < out.size(); ++i) ASSERT_EQ(out[i], guard) << "frame " << t;
    }
    X264Release();
}

TEST(X264, CapacityIsTheOutputFrameCappedAtSixteenMebibytes) {
    EXPECT_EQ(mediapack_x264_unit_capacity(1280, 720), 1280u * 720u * 3u);
    EXPECT_EQ(mediapack_x264_unit_capacity(3840, 2160), MEDIAPACK_X264_UNIT_MAX);
    EXPECT_EQ(mediapack_x264_unit_capacity(-5, 100), 0u);
    EXPECT_EQ(mediapack_x264_unit_capacity(2, 2), MEDIAPACK_X264_UNIT_MIN);
}

}  // namespace
