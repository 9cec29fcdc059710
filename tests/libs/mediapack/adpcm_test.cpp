// IMA-ADPCM blocks: our encoder against our decoder and FFmpeg's adpcm_ima_wav, the carried
// leading frame, padding, and the limits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "mediapack/mediapack.h"
#include "signal.h"

namespace {

using mediapack_test::Channel;
using mediapack_test::Sine;
using mediapack_test::SnrDb;

// The sample rate of the generated sine and of the FFmpeg decoder.
constexpr int kRate = 48000;

// FFmpeg's decoder of WAV IMA-ADPCM blocks of a fixed size.
class FfmpegAdpcmDecoder {
public:
    FfmpegAdpcmDecoder(int channels, int block_size) : channels_(channels) {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_IMA_WAV);
        context_ = avcodec_alloc_context3(codec);
        context_->sample_rate = kRate;
        av_channel_layout_default(&context_->ch_layout, channels);
        // block_align gives the decoder the block size, so each packet is decoded as one block.
        context_->block_align = block_size;
        context_->bits_per_coded_sample = 4;
        opened_ = avcodec_open2(context_, codec, nullptr) == 0;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~FfmpegAdpcmDecoder() {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }
    bool opened() const { return opened_; }

    // Interleaved samples of one block.
    std::vector<int16_t> Decode(const std::vector<uint8_t>& block) {
        std::vector<int16_t> pcm;
        // The packet points at the caller's block without owning it, so the block must outlive the
        // send.
        packet_->data = const_cast<uint8_t*>(block.data());
        packet_->size = static_cast<int>(block.size());
        // A refused packet gives an empty result, which then fails the size check in the test.
        if (avcodec_send_packet(context_, packet_) < 0) return pcm;
        // Drains every frame the block produced. Samples come one plane per channel and are
        // interleaved here.
        while (avcodec_receive_frame(context_, frame_) == 0) {
            for (int i = 0; i < frame_->nb_samples; ++i)
                for (int c = 0; c < channels_; ++c)
                    pcm.push_back(reinterpret_cast<const int16_t*>(frame_->extended_data[c])[i]);
            av_frame_unref(frame_);
        }
        return pcm;
    }

private:
    int channels_;
    bool opened_ = false;
    AVCodecContext* context_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
};

struct AdpcmCase {
    int channels;
    int frames_per_packet;  // new frames per block; the block holds one more
};

class AdpcmRoundTrip : public testing::TestWithParam<AdpcmCase> {};

TEST_P(AdpcmRoundTrip, OursAndFfmpegDecodeAlikeAndNearTheSource) {
    // The source is frames × 40 packets of a 440 Hz tone, with 1000 Hz on the second channel, at
    // amplitude 12000.
    const auto [channels, frames] = GetParam();
    const int packets = 40;
    std::vector<double> hz = channels == 1 ? std::vector<double>{440} : std::vector<double>{440, 1000};
    std::vector<int16_t> source = Sine(kRate, hz, 12000, frames * packets);

    int32_t deltas[2] = {0, 0};
    void* context = adpcm_create_context(channels, 0, 0, deltas);
    ASSERT_NE(context, nullptr);

    // The caller's buffer: the previous block's last frame (silence at first), then the new frames.
    std::vector<int16_t> pcm(static_cast<std::size_t>(frames + 1) * channels, 0);
    // The new frames are padded up to a multiple of 8 and the carried frame is added: 480 gives
    // 481, and 441 gives 1 + 448 = 449.
    const int padded = 1 + (frames + 7) / 8 * 8;
    // 10240 bytes covers the largest case, stereo with 2560 frames: 2 × (4 + 1280) = 2568.
    std::vector<uint8_t> block(10240);
    std::vector<int16_t> ours(static_cast<std::size_t>(MEDIAPACK_ADPCM_MAX_FRAMES(channels)) * channels);
    std::unique_ptr<FfmpegAdpcmDecoder> ffmpeg;
    std::vector<int16_t> decoded;

    for (int p = 0; p < packets; ++p) {
        std::memcpy(pcm.data() + channels, source.data() + static_cast<std::size_t>(p) * frames * channels,
                    sizeof(int16_t) * frames * channels);
        size_t length = 0;
        adpcm_encode_block(context, block.data(), &length, pcm.data(), frames + 1);
        // Each channel has a 4-byte header holding the leading frame and 4 bits per remaining
        // sample. Mono with 480 frames gives 4 + 240 = 244 bytes; stereo with 441 gives 2 × (4 +
        // 224) = 456.
        ASSERT_EQ(length, static_cast<size_t>(channels) * (4 + (padded - 1) / 2));

        // The header carries the leading frame verbatim.
        for (int c = 0; c < channels; ++c) {
            int16_t header_sample = static_cast<int16_t>(block[4 * c] | (block[4 * c + 1] << 8));
            EXPECT_EQ(header_sample, pcm[c]);
            // The fourth header byte is reserved and zero; the third is the step index.
            EXPECT_EQ(block[4 * c + 3], 0);
        }

        std::vector<uint8_t> unit(block.begin(), block.begin() + length);
        int samples = adpcm_decode_block(ours.data(), unit.data(), unit.size(), channels);
        // The decoder returns padded samples per channel, header frame included.
        ASSERT_EQ(samples, padded);
        if (!ffmpeg) {
            // Made on the first block, once the block size is known; every block in a case has the
            // same length.
            ffmpeg = std::make_unique<FfmpegAdpcmDecoder>(channels, static_cast<int>(length));
            ASSERT_TRUE(ffmpeg->opened());
        }
        std::vector<int16_t> theirs = ffmpeg->Decode(unit);
        ASSERT_EQ(theirs.size(), static_cast<std::size_t>(samples) * channels);
        // The two decoders must agree bit for bit, not just closely.
        ASSERT_EQ(std::memcmp(theirs.data(), ours.data(), theirs.size() * sizeof(int16_t)), 0) << "block " << p;

        // Frames 1..frames are this packet's; padding repeats near the last one.
        decoded.insert(decoded.end(), ours.begin() + channels, ours.begin() + channels * (frames + 1));
        // Carries this packet's last frame to the front as the next block's leading frame.
        std::memcpy(pcm.data(), pcm.data() + static_cast<std::size_t>(frames) * channels, sizeof(int16_t) * channels);
    }
    adpcm_free_context(context);

    for (int c = 0; c < channels; ++c) {
        // Skip the first packet while the step size adapts from its initial value.
        std::vector<double> reference = Channel(source, channels, c);
        std::vector<double> result = Channel(decoded, channels, c);
        reference.erase(reference.begin(), reference.begin() + frames);
        result.erase(result.begin(), result.begin() + frames);
        // The decoded tone must come within an SNR of more than 25 dB of the source on each
        // channel.
        EXPECT_GT(SnrDb(reference, result), 25.0) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, AdpcmRoundTrip,
                         testing::Values(AdpcmCase{1, 480}, AdpcmCase{2, 480}, AdpcmCase{2, 441}, AdpcmCase{1, 5120},
                                         AdpcmCase{2, 2560}));

TEST(Adpcm, RefusesWhatItCannotEncode) {
    int32_t deltas[2] = {0, 0};
    // Zero and three channels are refused, and so is a nonzero second or third argument.
    EXPECT_EQ(adpcm_create_context(0, 0, 0, deltas), nullptr);
    EXPECT_EQ(adpcm_create_context(3, 0, 0, deltas), nullptr);
    EXPECT_EQ(adpcm_create_context(2, 1, 0, deltas), nullptr);
    EXPECT_EQ(adpcm_create_context(2, 0, 1, deltas), nullptr);

    void* context = adpcm_create_context(2, 0, 0, deltas);
    ASSERT_NE(context, nullptr);
    std::vector<int16_t> pcm(2 * 4000, 100);
    std::vector<uint8_t> out(10240);
    for (int frames : {0, -1, MEDIAPACK_ADPCM_MAX_FRAMES(2) + 1}) {
        // length starts at 99 so that its reset to 0 on refusal is visible.
        size_t length = 99;
        adpcm_encode_block(context, out.data(), &length, pcm.data(), frames);
        EXPECT_EQ(length, 0u) << frames;
    }
    size_t length = 0;
    // One frame is only the leading frame, which goes in the header, so no data bytes follow.
    adpcm_encode_block(context, out.data(), &length, pcm.data(), 1);
    EXPECT_EQ(length, 8u);  // a header per channel only
    adpcm_free_context(context);
}

TEST(Adpcm, InitialDeltasSetTheFirstStep) {
    int32_t deltas[2] = {1000, -20};
    void* context = adpcm_create_context(2, 0, 0, deltas);
    ASSERT_NE(context, nullptr);
    std::vector<int16_t> pcm(2 * 9, 0);
    std::vector<uint8_t> out(64);
    size_t length = 0;
    // 9 frames pad to 9, so each channel has a 4-byte header and 4 data bytes, 16 in all.
    adpcm_encode_block(context, out.data(), &length, pcm.data(), 9);
    ASSERT_EQ(length, 16u);
    // Bytes 2 and 6 are the two channels' step indexes; the delta of -20 counts by its size.
    EXPECT_EQ(out[2], 52);  // smallest step >= 1000 is 1060
    EXPECT_EQ(out[6], 11);  // smallest step >= 20 is 21
    adpcm_free_context(context);
}

TEST(Adpcm, DecoderRefusesMalformedOrOversizedBlocks) {
    std::vector<int16_t> pcm(MEDIAPACK_ADPCM_MAX_FRAMES(1) + 64, 0);
    std::vector<uint8_t> block(4 + 4 * 640, 0);  // mono, 1 + 5120 frames: the largest taken
    // 2564 bytes are 4 header bytes and 2560 data bytes of two samples each: 1 + 5120 = 5121.
    EXPECT_EQ(adpcm_decode_block(pcm.data(), block.data(), block.size(), 1), 5121);

    std::vector<uint8_t> longer(block.size() + 4, 0);
    // Four more bytes would go past the largest frame count, so the block is refused.
    EXPECT_EQ(adpcm_decode_block(pcm.data(), longer.data(), longer.size(), 1), 0);

    std::vector<uint8_t> bad_index = {0, 0, 89, 0, 0, 0, 0, 0};
    // A step index of 89 is past 88, the last index of the 89-entry step table.
    EXPECT_EQ(adpcm_decode_block(pcm.data(), bad_index.data(), bad_index.size(), 1), 0);
    std::vector<uint8_t> bad_reserved = {0, 0, 10, 1, 0, 0, 0, 0};
    // The reserved byte is set to 1.
    EXPECT_EQ(adpcm_decode_block(pcm.data(), bad_reserved.data(), bad_reserved.size(), 1), 0);
    std::vector<uint8_t> short_header = {0, 0, 10, 0, 0, 0};
    // Six bytes fall short of the 8 header bytes that stereo needs.
    EXPECT_EQ(adpcm_decode_block(pcm.data(), short_header.data(), short_header.size(), 2), 0);
    // Three channels are refused.
    EXPECT_EQ(adpcm_decode_block(pcm.data(), block.data(), block.size(), 3), 0);

    // A partial trailing group is ignored, as FFmpeg does.
    std::vector<uint8_t> partial = {0x10, 0x00, 5, 0, 0x11, 0x22};
    // 4 header bytes plus 2 are short of a 4-byte group, so only the header sample 0x0010 = 16
    // comes out.
    EXPECT_EQ(adpcm_decode_block(pcm.data(), partial.data(), partial.size(), 1), 1);
    EXPECT_EQ(pcm[0], 16);
}

}  // namespace
