// Opus: a sine keeps its frequency and level through encode and decode; refused rates,
// frame counts and capacities.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mediapack/mediapack.h"
#include "signal.h"

namespace {

using mediapack_test::Channel;
using mediapack_test::Frequency;
using mediapack_test::Rms;
using mediapack_test::Sine;

struct OpusCase {
    int rate;
    int channels;
    // Frames per channel, so one packet holds frames * channels interleaved samples.
    int frames;  // per packet
};

class OpusRoundTrip : public testing::TestWithParam<OpusCase> {};

TEST_P(OpusRoundTrip, SineKeepsFrequencyAndLevel) {
    const auto [rate, channels, frames] = GetParam();
    const int packets = 50;
    // Stereo gets a different frequency per channel, so swapped or mixed channels would fail the
    // frequency check.
    std::vector<double> hz = channels == 1 ? std::vector<double>{440} : std::vector<double>{440, 1000};
    std::vector<int16_t> source = Sine(rate, hz, 10000, frames * packets);

    void* encoder = OpusEncoderInit(rate, channels);
    void* decoder = OpusDecoderInit(rate, channels);
    ASSERT_NE(encoder, nullptr);
    ASSERT_NE(decoder, nullptr);

    std::vector<uint8_t> packet(MEDIAPACK_OPUS_PACKET_CAPACITY);
    // The capacity is in bytes, so halving it gives the number of 16-bit samples the decoder may
    // write.
    std::vector<int16_t> pcm(MEDIAPACK_OPUS_PCM_CAPACITY / 2);
    std::vector<int16_t> decoded;
    for (int p = 0; p < packets; ++p) {
        int bytes = OpusEncode(encoder, source.data() + static_cast<std::size_t>(p) * frames * channels, frames,
                               packet.data(), MEDIAPACK_OPUS_PACKET_CAPACITY);
        ASSERT_GT(bytes, 0);
        // Passing frames as the limit means the decoder must return exactly one packet's worth of
        // frames per channel.
        int samples = OpusDecode(decoder, packet.data(), bytes, pcm.data(), frames);
        ASSERT_EQ(samples, frames);
        decoded.insert(decoded.end(), pcm.begin(), pcm.begin() + samples * channels);
    }
    OpusEncoderRelease(encoder);
    OpusDecoderRelease(decoder);

    for (int c = 0; c < channels; ++c) {
        // Leave out the first packets: the codec's delay and start-up.
        std::vector<double> in = Channel(source, channels, c);
        std::vector<double> out = Channel(decoded, channels, c);
        // Five packets are dropped: at 480 frames and 48 kHz that is 2400 samples, or 50 ms.
        in.erase(in.begin(), in.begin() + 5 * frames);
        out.erase(out.begin(), out.begin() + 5 * frames);
        // A 1% tolerance allows 440 ± 4.4 Hz and 1000 ± 10 Hz; the level must stay within 1 dB of
        // the source RMS.
        EXPECT_NEAR(Frequency(out, rate), hz[c], hz[c] * 0.01) << "channel " << c;
        double level_db = 20 * std::log10(Rms(out) / Rms(in));
        EXPECT_NEAR(level_db, 0.0, 1.0) << "channel " << c;
    }
}

// 480 and 960 frames at 48 kHz are 10 and 20 ms; 320 frames at 16 kHz is 20 ms.
INSTANTIATE_TEST_SUITE_P(Formats, OpusRoundTrip,
                         testing::Values(OpusCase{48000, 2, 480}, OpusCase{48000, 2, 960}, OpusCase{48000, 1, 480},
                                         OpusCase{16000, 1, 320}));

TEST(Opus, RatesAndChannelsItCannotTakeGiveNoHandle) {
    for (auto [rate, channels] :
         std::vector<std::pair<int, int>>{{44100, 2}, {22050, 1}, {0, 2}, {48000, 0}, {48000, 3}}) {
        EXPECT_EQ(OpusEncoderInit(rate, channels), nullptr) << rate << " " << channels;
        EXPECT_EQ(OpusDecoderInit(rate, channels), nullptr) << rate << " " << channels;
    }
}

TEST(Opus, BadFrameCountsAndHandlesFail) {
    void* encoder = OpusEncoderInit(48000, 2);
    ASSERT_NE(encoder, nullptr);
    std::vector<int16_t> pcm(2 * 2880, 0);
    std::vector<uint8_t> packet(MEDIAPACK_OPUS_PACKET_CAPACITY);
    // None of 0, 100 or 441 frames is an accepted packet length, and 2881 is one past 2880, which
    // is 60 ms at 48 kHz.
    for (int frames : {0, 100, 441, 2881})
        EXPECT_LE(OpusEncode(encoder, pcm.data(), frames, packet.data(), MEDIAPACK_OPUS_PACKET_CAPACITY), 0) << frames;
    // A zero-byte packet capacity, a null encoder and a null decoder must each give no positive
    // result.
    EXPECT_LE(OpusEncode(encoder, pcm.data(), 480, packet.data(), 0), 0);
    EXPECT_LE(OpusEncode(nullptr, pcm.data(), 480, packet.data(), MEDIAPACK_OPUS_PACKET_CAPACITY), 0);
    EXPECT_LE(OpusDecode(nullptr, packet.data(), 10, pcm.data(), 480), 0);
    OpusEncoderRelease(encoder);
    // Releasing a null handle must return without crashing.
    OpusEncoderRelease(nullptr);
    OpusDecoderRelease(nullptr);
}

TEST(Opus, DecodeNeverWritesPastItsCapacity) {
    // 60 ms of stereo is 11520 bytes of PCM: more than the decoder ever writes.
    void* encoder = OpusEncoderInit(48000, 2);
    void* decoder = OpusDecoderInit(48000, 2);
    ASSERT_NE(encoder, nullptr);
    ASSERT_NE(decoder, nullptr);
    std::vector<int16_t> source = Sine(48000, {440, 440}, 8000, 2880);
    std::vector<uint8_t> packet(MEDIAPACK_OPUS_PACKET_CAPACITY);
    // 2880 stereo frames is one 60 ms packet.
    int bytes = OpusEncode(encoder, source.data(), 2880, packet.data(), MEDIAPACK_OPUS_PACKET_CAPACITY);
    ASSERT_GT(bytes, 0);

    const int16_t guard = 0x5A5A;
    // Every sample starts as the guard value. The decode must fail, and every sample from the
    // capacity onward must still hold the guard.
    std::vector<int16_t> pcm(2 * 4000, guard);
    EXPECT_LT(OpusDecode(decoder, packet.data(), bytes, pcm.data(), 4000), 0);
    for (std::size_t i = MEDIAPACK_OPUS_PCM_CAPACITY / 2; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], guard) << i;

    // Asking for fewer samples than the packet holds fails too, rather than truncating.
    EXPECT_LT(OpusDecode(decoder, packet.data(), bytes, pcm.data(), 960), 0);
    OpusEncoderRelease(encoder);
    OpusDecoderRelease(decoder);
}

}  // namespace
