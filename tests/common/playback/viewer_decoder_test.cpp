// Streams encoded here with libx264 and libx265 come out of ViewerDecoder as the same
// pictures in NV12.
#include <gtest/gtest.h>

#include "common/playback/viewer_decoder.h"
#include "tests/common/playback/test_video.h"

namespace {

using vantric::FrameMailbox;
using vantric::Nv12Picture;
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
        const Nv12Picture* picture = mailbox.TakeNewest();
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
            const Nv12Picture* picture = mailbox.TakeNewest();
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
    const Nv12Picture* newest = mailbox.TakeNewest();
    ASSERT_NE(newest, nullptr);
    EXPECT_EQ(newest->width, 48);
    EXPECT_EQ(mailbox.TakeNewest(), nullptr);
    mailbox.WriteSlot().Resize(64, 8);
    EXPECT_EQ(newest->width, 48);  // the taken picture is untouched while the next is written
    mailbox.Publish();
    EXPECT_EQ(mailbox.TakeNewest()->width, 64);
}

}  // namespace
