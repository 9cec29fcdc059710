// Streams encoded here with libx264 and libx265 come out of ViewerDecoder as the same
// pictures in I420.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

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
bool SamePlane(const uint8_t* frame, int framePitch, const uint8_t* plane, int pitch, int width, int height) {
    for (int row = 0; row < height; ++row)
        if (!std::equal(frame + static_cast<size_t>(row) * framePitch,
                        frame + static_cast<size_t>(row) * framePitch + width,
                        plane + static_cast<size_t>(row) * pitch))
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
            EXPECT_TRUE(SamePlane(frame->data[0], frame->linesize[0], picture->luma(), picture->lumaPitch(), c.width,
                                  c.height));
            EXPECT_TRUE(SamePlane(frame->data[1], frame->linesize[1], picture->u(), picture->chromaPitch(), c.width / 2,
                                  c.height / 2));
            EXPECT_TRUE(SamePlane(frame->data[2], frame->linesize[2], picture->v(), picture->chromaPitch(), c.width / 2,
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
        const size_t middle = static_cast<size_t>(picture->height / 2) * picture->lumaPitch() + picture->width / 2;
        EXPECT_NEAR(picture->luma()[middle], 120, 2);
        const size_t chromaMiddle =
            static_cast<size_t>(picture->chromaHeight() / 2) * picture->chromaPitch() + picture->chromaWidth() / 2;
        EXPECT_NEAR(picture->u()[chromaMiddle], 100, 2);
        EXPECT_NEAR(picture->v()[chromaMiddle], 160, 2);
    }
}

// Pictures of one size, each its own colour, so that a picture showing another's planes fails
// its PSNR.
std::vector<YuvPicture> ColourRun(int width, int height, int count) {
    std::vector<YuvPicture> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back(SolidPicture(width, height, static_cast<uint8_t>(40 + 12 * i),
                                        static_cast<uint8_t>(90 + 5 * i), static_cast<uint8_t>(170 - 5 * i)));
    return pictures;
}

std::vector<uint8_t> PlanesOf(const I420Picture& picture) {
    std::vector<uint8_t> planes;
    for (int row = 0; row < picture.height; ++row)
        planes.insert(planes.end(), picture.luma() + static_cast<size_t>(row) * picture.lumaPitch(),
                      picture.luma() + static_cast<size_t>(row) * picture.lumaPitch() + picture.width);
    for (const uint8_t* plane : {picture.u(), picture.v()})
        for (int row = 0; row < picture.chromaHeight(); ++row)
            planes.insert(planes.end(), plane + static_cast<size_t>(row) * picture.chromaPitch(),
                          plane + static_cast<size_t>(row) * picture.chromaPitch() + picture.chromaWidth());
    return planes;
}

// The mailbox holds the decoder's own pictures, not copies: one the drawing side has taken
// keeps its planes while the decoder goes on through further pictures (whose buffers it
// takes from the same pool), and after the decoder is gone.
TEST(ViewerDecoder, ATakenPictureKeepsItsPlanesWhileDecodingGoesOn) {
    const struct {
        const char* encoder;
        bool hevc;
    } cases[] = {{"libx264", false}, {"libx265", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoder);
        const std::vector<YuvPicture> sources = ColourRun(640, 360, 13);
        const auto units = EncodeSequence(c.encoder, sources);
        ASSERT_EQ(units.size(), sources.size());
        auto decoder = std::make_unique<ViewerDecoder>(c.hevc);
        FrameMailbox mailbox;
        const I420Picture* taken = nullptr;
        size_t takenIndex = 0;
        std::vector<uint8_t> takenPlanes;
        for (size_t i = 0; i < units.size(); ++i) {
            ASSERT_TRUE(decoder->DecodeUnit(units[i].data(), units[i].size(), mailbox));
            if (i % 4 != 0) continue;
            // Four pictures decoded since the last one was taken: it is still itself.
            if (taken) {
                EXPECT_GT(Psnr(sources[takenIndex], *taken), 40.0) << "picture " << takenIndex;
                EXPECT_EQ(PlanesOf(*taken), takenPlanes) << "picture " << takenIndex;
            }
            taken = mailbox.TakeNewest();
            ASSERT_NE(taken, nullptr);
            EXPECT_TRUE(taken->holdsFrame());
            takenIndex = i;
            takenPlanes = PlanesOf(*taken);
            EXPECT_GT(Psnr(sources[i], *taken), 40.0) << "picture " << i;
        }
        decoder.reset();
        EXPECT_EQ(PlanesOf(*taken), takenPlanes) << "after the decoder closed";
    }
}

// A picture drawn smaller than it is comes scaled to the draw size, but not while more of the
// stream waits behind its unit: then it comes at its own size, for the drawing side to scale
// only the one it draws.
TEST(ViewerDecoder, APictureWithMoreWaitingBehindItComesAtItsOwnSize) {
    const std::vector<YuvPicture> sources = ColourRun(640, 360, 5);
    const auto units = EncodeSequence("libx264", sources);
    ASSERT_EQ(units.size(), sources.size());
    // Each unit decoded with more waiting or not; then the drawing side takes the newest
    // picture, or not.
    const struct {
        bool moreWaiting;
        bool taken;
        int width;  // of the picture taken
    } steps[] = {{false, true, 320}, {true, false, 0}, {true, true, 640}, {true, false, 0}, {false, true, 320}};
    ViewerDecoder decoder(false);
    FrameMailbox mailbox;
    mailbox.SetDrawSize({320, 180});
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE("unit " + std::to_string(i));
        ASSERT_TRUE(decoder.DecodeUnit(units[i].data(), units[i].size(), mailbox, steps[i].moreWaiting));
        if (!steps[i].taken) continue;
        const I420Picture* picture = mailbox.TakeNewest();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->width, steps[i].width);
        EXPECT_EQ(picture->height, steps[i].width * 360 / 640);
        EXPECT_EQ(picture->sourceWidth, 640);
        EXPECT_EQ(picture->sourceHeight, 360);
        EXPECT_EQ(picture->holdsFrame(), steps[i].width == 640);
        // The newest picture's own colour.
        EXPECT_NEAR(picture->luma()[static_cast<size_t>(picture->height / 2) * picture->lumaPitch() + 10],
                    sources[i].y[0], 2);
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

// A host's pictures are never larger than its largest screen: one larger is refused, and so
// is anything wider or taller than 7680 x 4320 before the host named its screens.
TEST(ViewerDecoder, PicturesBeyondTheHostsScreensAreRefused) {
    const struct {
        const char* name;
        int width, height;
        int monitorWidth, monitorHeight;  // 0: no monitor list
        bool shown;
    } cases[] = {
        {"within the largest screen", 640, 480, 640, 480, true},
        {"rounded up by the encoder", 648, 480, 640, 480, true},
        {"wider than every screen", 800, 480, 640, 480, false},
        {"taller than every screen", 640, 720, 1280, 480, false},
        {"wider than any host sends", 7760, 16, 0, 0, false},
        {"taller than any host sends", 16, 4400, 0, 0, false},
        {"the largest any host sends", 7680, 16, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto units = EncodeUnits("libx264", SolidPicture(c.width, c.height, 120, 100, 160), 1);
        ASSERT_EQ(units.size(), 1u);
        ViewerDecoder decoder(false);
        if (c.monitorWidth > 0) decoder.SetMonitorBound(c.monitorWidth, c.monitorHeight);
        FrameMailbox mailbox;
        EXPECT_EQ(decoder.DecodeUnit(units[0].data(), units[0].size(), mailbox), c.shown);
        EXPECT_EQ(mailbox.HasNewest(), c.shown);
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
