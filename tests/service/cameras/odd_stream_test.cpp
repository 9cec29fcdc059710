// A peer's stream whose pictures have an odd side (4:4:4 allows one-pixel cropping): packed
// NV12 has no layout for them, so they are refused before the section is touched.
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include <vector>

#include "base/byte_io.h"
#include "platform/sync/named_event.h"
#include "platform/sync/section.h"
#include "service/core/cameras/camera_decoder_registry.h"
#include "service/core/cameras/nv12_frame_section.h"
#include "tests/service/cameras/peer_packets.h"
#include "tests/support/media/test_video.h"

namespace vantric::service {
namespace {

// Grey 4:4:4 pictures of that size through FFmpeg's libx264.
std::vector<std::vector<uint8_t>> Encode444(int width, int height, int frames) {
    std::vector<std::vector<uint8_t>> units;
    // Only encoder errors are logged, so the encoder's informational output does not fill the test
    // log.
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    EXPECT_NE(codec, nullptr);
    // Without libx264 the list is empty, so nothing is sent for that size and only the failed
    // expectation marks the problem.
    if (!codec) return units;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_YUV444P;
    context->time_base = {1, 30};
    // The keyframe interval covers the whole run, and with no B-frames the packets come out in
    // picture order.
    context->gop_size = frames;
    context->max_b_frames = 0;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV444P;
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    AVPacket* packet = av_packet_alloc();
    // The loop runs frames + 1 times. With frames = 2, passes 0 and 1 send pictures, and pass 2
    // sends nullptr to flush the packets the encoder still holds.
    for (int i = 0; i <= frames; ++i) {
        if (i < frames) {
            EXPECT_EQ(av_frame_make_writable(frame), 0);
            // In 4:4:4 all three planes are full size. Luma 100 with chroma 128 gives a flat grey.
            for (int plane = 0; plane < 3; ++plane)
                for (int row = 0; row < height; ++row)
                    std::fill_n(frame->data[plane] + static_cast<size_t>(row) * frame->linesize[plane], width,
                                plane ? 128 : 100);
            frame->pts = i;
        }
        EXPECT_EQ(avcodec_send_frame(context, i < frames ? frame : nullptr), 0);
        // Every ready packet is drained before the next picture is sent.
        while (avcodec_receive_packet(context, packet) == 0) {
            units.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return units;
}

TEST(OddStreamTest, OddSizedPicturesNeverReachTheSection) {
    constexpr uint64_t kHandle = 7201;
    // Add comes before the section and event are opened; the event is opened with OpenExisting,
    // and the assertion expects both to be there.
    ASSERT_TRUE(CameraDecoderRegistry::Instance().Add(kHandle));
    const Nv12FrameNames names = Nv12FrameNamesFor(kHandle);
    std::optional<platform::Section> section = platform::Section::Open(names.section, kNv12SectionBytes);
    std::optional<platform::NamedEvent> event = platform::NamedEvent::OpenExisting(names.event);
    ASSERT_TRUE(section && event);

    test::PeerPackets peer(kHandle);
    // These three sizes have both sides odd, only the height odd, and only the width odd.
    for (const auto& [width, height] : {std::pair{321, 241}, std::pair{320, 241}, std::pair{321, 240}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        peer.SendUnits(Encode444(width, height, 2));
        EXPECT_EQ(event->Wait(1000), platform::WaitStatus::Timeout);
        // The first header word is the width, as the last check shows. If all three words stay
        // zero, no picture header was ever written.
        ByteReader header(section->data(), kNv12HeaderBytes);
        EXPECT_EQ(header.U32Le(), 0u);
        EXPECT_EQ(header.U32Le(), 0u);
        EXPECT_EQ(header.U32Le(), 0u);
    }
    // The decoder goes on with a stream it can store.
    peer.SendUnits(test::EncodeUnits("libx264", test::SolidPicture(320, 240, 145, 54, 34), 2));
    // The even-sized stream gets a longer wait; it must signal, and it must write its width of
    // 320.
    EXPECT_EQ(event->Wait(10000), platform::WaitStatus::Signalled);
    EXPECT_EQ(ByteReader(section->data(), 4).U32Le(), 320u);
    CameraDecoderRegistry::Instance().Remove(kHandle);
}

}  // namespace
}  // namespace vantric::service
