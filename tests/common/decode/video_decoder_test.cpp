// Streams encoded here with libx264 and libx265 come out of the shared decoder one picture per
// unit in each setup its callers use; what it is not given whole, or cannot decode, it refuses.
#include <gtest/gtest.h>

#include <cstddef>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include "common/decode/video_decoder.h"
#include "tests/support/media/test_video.h"

namespace {

using vantric::VideoDecoder;
using vantric::VideoDecoderSetup;
using namespace vantric::test;

// Reads one byte of a plane using its row stride. The ptrdiff_t cast does the y * linesize product
// in a signed wider type.
uint8_t Sample(const AVFrame* frame, int plane, int x, int y) {
    return frame->data[plane][static_cast<ptrdiff_t>(y) * frame->linesize[plane] + x];
}

TEST(VideoDecoder, EachUnitGivesItsPictureOnceInEverySetup) {
    const struct {
        const char* name;
        const char* encoder;
        VideoDecoderSetup setup;
    } cases[] = {
        {"H.264 on one thread", "libx264", {}},
        {"H.264 on slice threads", "libx264", {.threads = 4}},
        {"H.264 units that may end mid-picture", "libx264", {.unitsMayEndMidPicture = true}},
        {"HEVC on slice threads", "libx265", {.hevc = true, .threads = 4}},
    };
    // A flat picture with Y 120, U 100 and V 160, so any sample should decode near those values.
    const YuvPicture source = SolidPicture(320, 240, 120, 100, 160);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto units = EncodeUnits(c.encoder, source, 3);
        ASSERT_EQ(units.size(), 3u);
        VideoDecoder decoder;
        ASSERT_TRUE(decoder.Open(c.setup));
        for (const auto& unit : units) {
            ASSERT_TRUE(decoder.Send(unit.data(), unit.size()));
            const AVFrame* frame = decoder.Receive();
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->format, AV_PIX_FMT_YUV420P);
            EXPECT_EQ(frame->width, 320);
            EXPECT_EQ(frame->height, 240);
            // Samples the centre: chroma at 80,60 because 4:2:0 planes are half size in each
            // direction. The tolerance of 2 allows for lossy coding.
            EXPECT_NEAR(Sample(frame, 0, 160, 120), 120, 2);
            EXPECT_NEAR(Sample(frame, 1, 80, 60), 100, 2);
            EXPECT_NEAR(Sample(frame, 2, 80, 60), 160, 2);
            // A second Receive must give nothing: each unit yields its picture at once, with no
            // frame held back.
            EXPECT_EQ(decoder.Receive(), nullptr);
        }
    }
}

TEST(VideoDecoder, WhatIsNotAUnitOfItsCodecGivesNoPicture) {
    const uint8_t byte = 0;
    VideoDecoder unopened;
    EXPECT_FALSE(unopened.Send(&byte, 1));
    EXPECT_EQ(unopened.Receive(), nullptr);

    VideoDecoder decoder;
    ASSERT_TRUE(decoder.Open({}));
    // A null pointer with a size and an empty buffer are both refused.
    EXPECT_FALSE(decoder.Send(nullptr, 16));
    EXPECT_FALSE(decoder.Send(&byte, 0));
    std::vector<uint8_t> noise(5000);
    // Fixed, repeatable noise. Send's result is not checked, only that no picture comes out.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
    decoder.Send(noise.data(), noise.size());
    EXPECT_EQ(decoder.Receive(), nullptr);
    // HEVC units sent to a decoder opened with the default setup, whose hevc flag is off, give no
    // picture.
    for (const auto& unit : EncodeUnits("libx265", PatternPicture(320, 240), 2)) {
        decoder.Send(unit.data(), unit.size());
        EXPECT_EQ(decoder.Receive(), nullptr);
    }
}

// A stream of pictures larger than 8K UHD (here 8192 x 4352) gives none: the decoder does
// not make their buffers.
TEST(VideoDecoder, PicturesLargerThanTheBoundAreRefused) {
    const auto units = EncodeUnits("libx264", SolidPicture(8192, 4352, 120, 100, 160), 1);
    ASSERT_EQ(units.size(), 1u);
    VideoDecoder decoder;
    ASSERT_TRUE(decoder.Open({}));
    decoder.Send(units[0].data(), units[0].size());
    EXPECT_EQ(decoder.Receive(), nullptr);
}

}  // namespace
