// Streams encoded here with libx264 and libx265 come out of ViewerDecoder as the same
// pictures in I420.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "common/playback/viewer_decoder.h"
#include "tests/support/media/test_video.h"

namespace {

using vantric::FrameMailbox;
using vantric::I420Picture;
using vantric::ViewerDecoder;
using namespace vantric::test;

struct CodecCase {
    const char* encoder;
    bool hevc;
    int width;
    int height;
};

class ViewerDecoderRoundTrip : public testing::TestWithParam<CodecCase> {};

TEST_P(ViewerDecoderRoundTrip, EveryUnitGivesThePictureBack) {
    const CodecCase c = GetParam();
    const YuvPicture source = PatternPicture(c.width, c.height);
    const auto units = EncodeUnits(c.encoder, source, 5);
    ASSERT_EQ(units.size(), 5u);

    ViewerDecoder decoder(c.hevc);
    ASSERT_TRUE(decoder.ready());
    EXPECT_FALSE(decoder.hardware());  // no render node on this machine
    FrameMailbox mailbox;
    for (const auto& unit : units) {
        ASSERT_TRUE(decoder.DecodeUnit(unit.data(), unit.size(), mailbox));
        const I420Picture* picture = mailbox.TakeNewest();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, c.width);
        EXPECT_EQ(picture->height, c.height);
        EXPECT_GT(Psnr(source, *picture), 40.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, ViewerDecoderRoundTrip,
                         testing::Values(CodecCase{"libx264", false, 640, 480}, CodecCase{"libx264", false, 1280, 720},
                                         CodecCase{"libx265", true, 640, 480}),
                         [](const auto& info) {
                             return std::string(info.param.hevc ? "Hevc" : "H264") + std::to_string(info.param.width);
                         });

// True when the picture's plane holds the frame's plane sample for sample (the pitches differ).
bool SamePlane(const uint8_t* frame, int framePitch, const std::vector<uint8_t>& plane, int pitch, int width,
               int height) {
    for (int row = 0; row < height; ++row)
        if (!std::equal(frame + static_cast<size_t>(row) * framePitch,
                        frame + static_cast<size_t>(row) * framePitch + width,
                        plane.begin() + static_cast<ptrdiff_t>(row) * pitch))
            return false;
    return true;
}

// The decoder's own Y, U and V planes reach the mailbox unchanged, also where their widths
// are off every alignment (the decoder's and the picture's pitches differ).
TEST(ViewerDecoder, ThePictureHoldsTheDecodersOwnPlanes) {
    const struct {
        const char* encoder;
        bool hevc;
        int width, height;
    } cases[] = {{"libx264", false, 650, 366}, {"libx264", false, 1042, 586}, {"libx265", true, 650, 366}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const auto units = EncodeUnits(c.encoder, PatternPicture(c.width, c.height), 3);
        ASSERT_EQ(units.size(), 3u);
        const AVCodec* codec = avcodec_find_decoder(c.hevc ? AV_CODEC_ID_HEVC : AV_CODEC_ID_H264);
        AVCodecContext* bare = avcodec_alloc_context3(codec);
        bare->flags |= AV_CODEC_FLAG_LOW_DELAY;
        ASSERT_EQ(avcodec_open2(bare, codec, nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        ViewerDecoder decoder(c.hevc);
        FrameMailbox mailbox;
        for (auto unit : units) {
            ASSERT_TRUE(decoder.DecodeUnit(unit.data(), unit.size(), mailbox));
            const I420Picture* picture = mailbox.TakeNewest();
            ASSERT_NE(picture, nullptr);
            unit.resize(unit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
            packet->data = unit.data();
            packet->size = static_cast<int>(unit.size() - AV_INPUT_BUFFER_PADDING_SIZE);
            ASSERT_EQ(avcodec_send_packet(bare, packet), 0);
            ASSERT_EQ(avcodec_receive_frame(bare, frame), 0);
            ASSERT_EQ(frame->format, AV_PIX_FMT_YUV420P);
            EXPECT_EQ(picture->width, c.width);
            EXPECT_EQ(picture->height, c.height);
            EXPECT_TRUE(
                SamePlane(frame->data[0], frame->linesize[0], picture->luma, picture->lumaPitch, c.width, c.height));
            EXPECT_TRUE(SamePlane(frame->data[1], frame->linesize[1], picture->u, picture->chromaPitch, c.width / 2,
                                  c.height / 2));
            EXPECT_TRUE(SamePlane(frame->data[2], frame->linesize[2], picture->v, picture->chromaPitch, c.width / 2,
                                  c.height / 2));
            av_frame_unref(frame);
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&bare);
    }
}

// Pictures are scaled down to the size the reader draws them at, never up, and keep the
// stream's size as their source.
TEST(ViewerDecoder, PicturesComeAtTheDrawSizeWhenItIsSmaller) {
    const YuvPicture source = SolidPicture(640, 480, 120, 100, 160);
    const auto units = EncodeUnits("libx264", source, 4);
    ASSERT_EQ(units.size(), 4u);
    const struct {
        FrameMailbox::Size draw;
        int width, height;
    } cases[] = {{{0, 0}, 640, 480}, {{320, 240}, 320, 240}, {{641, 480}, 640, 480}, {{640, 480}, 640, 480}};
    ViewerDecoder decoder(false);
    FrameMailbox mailbox;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(std::to_string(cases[i].draw.width) + "x" + std::to_string(cases[i].draw.height));
        mailbox.SetDrawSize(cases[i].draw);
        ASSERT_TRUE(decoder.DecodeUnit(units[i].data(), units[i].size(), mailbox));
        const I420Picture* picture = mailbox.TakeNewest();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, cases[i].width);
        EXPECT_EQ(picture->height, cases[i].height);
        EXPECT_EQ(picture->sourceWidth, 640);
        EXPECT_EQ(picture->sourceHeight, 480);
        const size_t middle = static_cast<size_t>(picture->height / 2) * picture->lumaPitch + picture->width / 2;
        EXPECT_NEAR(picture->luma[middle], 120, 2);
        const size_t chromaMiddle =
            static_cast<size_t>(picture->chromaHeight() / 2) * picture->chromaPitch + picture->chromaWidth() / 2;
        EXPECT_NEAR(picture->u[chromaMiddle], 100, 2);
        EXPECT_NEAR(picture->v[chromaMiddle], 160, 2);
    }
}

TEST(ViewerDecoder, TheHevcFlagChoosesTheDecoder) {
    const YuvPicture source = PatternPicture(320, 240);
    const auto hevcUnits = EncodeUnits("libx265", source, 1);
    ASSERT_EQ(hevcUnits.size(), 1u);
    FrameMailbox mailbox;
    ViewerDecoder h264(false);
    EXPECT_FALSE(h264.DecodeUnit(hevcUnits[0].data(), hevcUnits[0].size(), mailbox));
    EXPECT_EQ(mailbox.TakeNewest(), nullptr);
}

TEST(ViewerDecoder, ANewSizeMidStreamComesOutAtThatSize) {
    ViewerDecoder decoder(false);
    FrameMailbox mailbox;
    for (auto [width, height] : {std::pair{1280, 720}, std::pair{640, 480}, std::pair{1280, 720}}) {
        const YuvPicture source = PatternPicture(width, height);
        for (const auto& unit : EncodeUnits("libx264", source, 2)) {
            ASSERT_TRUE(decoder.DecodeUnit(unit.data(), unit.size(), mailbox));
            const I420Picture* picture = mailbox.TakeNewest();
            ASSERT_NE(picture, nullptr);
            EXPECT_EQ(picture->width, width);
            EXPECT_GT(Psnr(source, *picture), 40.0);
        }
    }
}

TEST(ViewerDecoder, UnitsThatAreNotVideoGiveNoPicture) {
    ViewerDecoder decoder(false);
    FrameMailbox mailbox;
    std::vector<uint8_t> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 131 + 7);
    EXPECT_FALSE(decoder.DecodeUnit(noise.data(), noise.size(), mailbox));
    EXPECT_FALSE(decoder.DecodeUnit(nullptr, 0, mailbox));
    EXPECT_EQ(mailbox.TakeNewest(), nullptr);
}

TEST(FrameMailbox, TheReaderGetsOnlyTheNewestPicture) {
    FrameMailbox mailbox;
    EXPECT_EQ(mailbox.TakeNewest(), nullptr);
    for (int width : {16, 32, 48}) {
        mailbox.WriteSlot().Resize(width, 8);
        mailbox.Publish();
    }
    const I420Picture* newest = mailbox.TakeNewest();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->width, 48);
    EXPECT_EQ(mailbox.TakeNewest(), nullptr);
    mailbox.WriteSlot().Resize(64, 8);
    EXPECT_EQ(newest->width, 48);  // the taken picture is untouched while the next is written
    mailbox.Publish();
    EXPECT_EQ(mailbox.TakeNewest()->width, 64);
}

}  // namespace
