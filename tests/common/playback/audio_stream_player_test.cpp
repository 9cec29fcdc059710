// Sound streams made here (Opus and IMA-ADPCM with libmediapack.so, AAC with FFmpeg), cut
// into media packets and played through SDL's "disk" driver, whose file holds exactly what
// the device played: the tone's pitch and length are checked there.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include "common/media/packet_fragmenter.h"
#include "common/playback/audio_stream_player.h"
#include "libs/mediapack/binding/mediapack_binding.h"
#include "tests/support/wait_until.h"

namespace {

namespace fs = std::filesystem;
using vantric::AudioStreamPlayer;
using Packets = std::vector<std::vector<uint8_t>>;
using vantric::test::WaitUntil;

constexpr double kToneHz = 1000;

std::vector<int16_t> Sine(int rate, int channels, int frames, int startFrame = 0) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            pcm[static_cast<size_t>(f) * channels + c] =
                static_cast<int16_t>(8000 * std::sin(2 * M_PI * kToneHz * (f + startFrame) / rate));
    return pcm;
}

// Cuts units into media packets with running sequence numbers.
class Packetizer {
public:
    Packets Cut(const std::vector<uint8_t>& unit) {
        Packets packets;
        target_ = &packets;
        fragmenter_.Send(unit.data(), unit.size());
        return packets;
    }

private:
    static int Collect(const uint8_t* packet, uint32_t length, void* user) {
        static_cast<Packetizer*>(user)->target_->emplace_back(packet, packet + length);
        return 0;
    }
    Packets* target_ = nullptr;
    vantric::PacketFragmenter fragmenter_{&Collect, this};
};

// What the disk driver wrote: interleaved 16-bit samples.
struct Played {
    std::vector<int16_t> samples;
    int channels;
    // Frames of channel 0 louder than silence, and the pitch among them by zero crossings.
    size_t ToneFrames() const {
        size_t n = 0;
        for (size_t i = 0; i < samples.size(); i += channels) n += std::abs(samples[i]) > 300;
        return n;
    }
    // Frames of channel 0 after its last one louder than silence.
    size_t QuietFramesAtTheEnd() const {
        size_t frames = 0;
        for (size_t i = samples.size() / channels; i > 0 && std::abs(samples[(i - 1) * channels]) <= 300; --i) ++frames;
        return frames;
    }
    // The pitch by zero crossings, measured inside each stretch of tone between its first and
    // last crossing: a gap where the device ran dry (a late feeder on a loaded machine) and
    // the phase jump after it count for nothing.
    double Pitch(int rate) const {
        constexpr size_t kGapFrames = 48;  // a millisecond of silence ends a stretch
        double halfPeriods = 0;
        double spanFrames = 0;
        std::optional<size_t> first;
        size_t last = 0;
        size_t crossings = 0;
        size_t quiet = 0;
        int previous = 0;
        const auto endStretch = [&] {
            if (first && crossings > 1) {
                halfPeriods += static_cast<double>(crossings - 1);
                spanFrames += static_cast<double>(last - *first);
            }
            first.reset();
            crossings = 0;
        };
        for (size_t frame = 0; frame * channels < samples.size(); ++frame) {
            const int sample = samples[frame * channels];
            quiet = std::abs(sample) <= 300 ? quiet + 1 : 0;
            if (quiet >= kGapFrames) {
                endStretch();
                previous = 0;
                continue;
            }
            if (previous != 0 && sample != 0 && (previous < 0) != (sample < 0)) {
                if (!first) first = frame;
                last = frame;
                ++crossings;
            }
            if (sample != 0) previous = sample;
        }
        endStretch();
        return spanFrames > 0 ? halfPeriods / 2.0 / (spanFrames / rate) : 0;
    }
};

class AudioStreamPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("playback-sound-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        file_ = folder_ / "played.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", file_.c_str(), 1);
        auto bound = vantric::BindMediapack("", {vantric::MediapackPart::Opus, vantric::MediapackPart::Adpcm});
        ASSERT_TRUE(bound.has_value());
        mediapack_ = std::move(*bound);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Plays the stereo packets unit by unit, keeping the device's queue below `ahead` bytes
    // (under the play-out queue's cushion, so that nothing is shed as needless delay), then
    // waits until everything was played: the device plays silence once its queue is empty, so
    // a tenth of a second of it after the tone says that the last of the tone reached the file.
    void PlayPaced(AudioStreamPlayer& player, const std::vector<Packets>& units, uint32_t ahead = 6000) {
        for (const Packets& unit : units) {
            ASSERT_TRUE(WaitUntil([&] { return player.QueuedBytes() < ahead; }, std::chrono::seconds(30)));
            for (const auto& packet : unit) player.Play(packet.data(), packet.size());
        }
        ASSERT_TRUE(WaitUntil([&] { return player.QueuedBytes() == 0; }, std::chrono::seconds(30)));
        ASSERT_TRUE(WaitUntil(
            [&] {
                const Played played = ReadPlayed(2);
                return played.ToneFrames() > 0 && played.QuietFramesAtTheEnd() >= 4800;
            },
            std::chrono::seconds(30)));
    }

    Played ReadPlayed(int channels) const {
        Played played{{}, channels};
        std::ifstream in(file_, std::ios::binary);
        int16_t sample = 0;
        while (in.read(reinterpret_cast<char*>(&sample), sizeof sample)) played.samples.push_back(sample);
        return played;
    }

    std::vector<Packets> OpusUnits(int rate, int channels, int frames, int units) {
        void* encoder = mediapack_.api.opusEncoderInit(rate, channels);
        EXPECT_NE(encoder, nullptr);
        std::vector<Packets> out;
        Packetizer packetizer;
        std::vector<uint8_t> packet(MEDIAPACK_OPUS_PACKET_CAPACITY);
        for (int u = 0; u < units; ++u) {
            std::vector<int16_t> pcm = Sine(rate, channels, frames, u * frames);
            int bytes =
                mediapack_.api.opusEncode(encoder, pcm.data(), frames, packet.data(), MEDIAPACK_OPUS_PACKET_CAPACITY);
            EXPECT_GT(bytes, 0);
            out.push_back(packetizer.Cut({packet.begin(), packet.begin() + std::max(bytes, 0)}));
        }
        mediapack_.api.opusEncoderRelease(encoder);
        return out;
    }

    // ADPCM blocks of `frames` new frames each (plus the frame carried from the last block).
    std::vector<Packets> AdpcmUnits(int rate, int channels, int frames, int units) {
        void* encoder = mediapack_.api.adpcmCreateContext(channels, 0, 0, nullptr);
        std::vector<Packets> out;
        Packetizer packetizer;
        std::vector<int16_t> all = Sine(rate, channels, frames * units + 1);
        std::vector<uint8_t> block(8192);
        for (int u = 0; u < units; ++u) {
            size_t length = 0;
            mediapack_.api.adpcmEncodeBlock(encoder, block.data(), &length,
                                            all.data() + static_cast<size_t>(u) * frames * channels, frames + 1);
            EXPECT_GT(length, 0u);
            out.push_back(packetizer.Cut({block.begin(), block.begin() + length}));
        }
        mediapack_.api.adpcmFreeContext(encoder);
        return out;
    }

    fs::path folder_;
    fs::path file_;
    vantric::MediapackBinding mediapack_;
};

TEST_F(AudioStreamPlayerTest, OpusToneKeepsItsPitchAndLength) {
    const int units = 50;  // one second of 20 ms frames
    {
        AudioStreamPlayer player(3, 48000, 2, 0, 960);
        PlayPaced(player, OpusUnits(48000, 2, 960, units));
    }
    Played played = ReadPlayed(2);
    EXPECT_NEAR(played.Pitch(48000), kToneHz, 10);
    EXPECT_NEAR(static_cast<double>(played.ToneFrames()), units * 960, 48000 * 0.05);
}

TEST_F(AudioStreamPlayerTest, OpusAt44100IsResampledNotRefused) {
    const int units = 50;
    {
        // The sender's Opus runs at 48 kHz inside whatever rate it announces.
        AudioStreamPlayer player(3, 44100, 2, 0, 882);
        PlayPaced(player, OpusUnits(48000, 2, 960, units));
    }
    Played played = ReadPlayed(2);
    EXPECT_NEAR(played.Pitch(44100), kToneHz, 10);
    EXPECT_NEAR(static_cast<double>(played.ToneFrames()), 44100, 44100 * 0.05);
}

TEST_F(AudioStreamPlayerTest, AdpcmToneKeepsItsPitchAndLength) {
    const int units = 20;
    const int frames = 2560;  // 10240 bytes of stereo PCM per block
    {
        AudioStreamPlayer player(2, 48000, 2, 0, 0);
        PlayPaced(player, AdpcmUnits(48000, 2, frames, units));
    }
    Played played = ReadPlayed(2);
    EXPECT_NEAR(played.Pitch(48000), kToneHz, 10);
    EXPECT_NEAR(static_cast<double>(played.ToneFrames()), units * (frames + 1), 48000 * 0.05);
}

// A burst far faster than 48 kHz plays it is held to the play-out queue's ceiling, whichever
// live codec brings it.
TEST_F(AudioStreamPlayerTest, ABurstIsHeldToThePlayoutCeiling) {
    for (const bool opus : {false, true}) {
        SCOPED_TRACE(opus ? "Opus" : "ADPCM");
        const auto units = opus ? OpusUnits(48000, 2, 480, 60) : AdpcmUnits(48000, 2, 480, 60);
        AudioStreamPlayer player(opus ? 3 : 2, 48000, 2, 0, 480);
        ASSERT_NE(player.playout(), nullptr);
        uint32_t largest = 0;
        for (const Packets& unit : units) {
            for (const auto& packet : unit) player.Play(packet.data(), packet.size());
            largest = std::max(largest, player.QueuedBytes());
        }
        // 60 units (over 110 KB) would pile up otherwise.
        EXPECT_LE(largest, player.playout()->ceilingBytes() + 481 * 4);
        EXPECT_GE(largest, player.playout()->cushionBytes());
        EXPECT_GT(player.playout()->skippedUnits(), 0u);
    }
}

// AAC frames of the tone from FFmpeg's encoder, each with its ADTS header.
std::vector<std::vector<uint8_t>> AdtsFrames(int rate, int channels, int count) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = rate;
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    av_channel_layout_default(&context->ch_layout, channels);
    context->bit_rate = 128000;
    EXPECT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVFrame* frame = av_frame_alloc();
    frame->nb_samples = context->frame_size;
    frame->format = context->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &context->ch_layout);
    EXPECT_EQ(av_frame_get_buffer(frame, 0), 0);
    AVPacket* packet = av_packet_alloc();
    std::vector<std::vector<uint8_t>> frames;
    auto drain = [&] {
        while (avcodec_receive_packet(context, packet) == 0) {
            const size_t length = packet->size + 7;
            std::vector<uint8_t> adts{0xFF,
                                      0xF1,
                                      static_cast<uint8_t>((1 << 6) | (3 << 2) | (channels >> 2)),
                                      static_cast<uint8_t>(((channels & 3) << 6) | (length >> 11)),
                                      static_cast<uint8_t>(length >> 3),
                                      static_cast<uint8_t>(((length & 7) << 5) | 0x1F),
                                      0xFC};
            adts.insert(adts.end(), packet->data, packet->data + packet->size);
            frames.push_back(std::move(adts));
            av_packet_unref(packet);
        }
    };
    for (int i = 0; i < count; ++i) {
        av_frame_make_writable(frame);
        for (int c = 0; c < channels; ++c) {
            auto* plane = reinterpret_cast<float*>(frame->data[c]);
            for (int s = 0; s < frame->nb_samples; ++s)
                plane[s] =
                    0.25f * static_cast<float>(std::sin(2 * M_PI * kToneHz * (i * frame->nb_samples + s) / rate));
        }
        frame->pts = static_cast<int64_t>(i) * frame->nb_samples;
        avcodec_send_frame(context, frame);
        drain();
    }
    avcodec_send_frame(context, nullptr);
    drain();
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&context);
    return frames;
}

TEST_F(AudioStreamPlayerTest, AacUnitsOfTwoFramesPlayBoth) {
    const auto frames = AdtsFrames(48000, 2, 48);  // about a second
    ASSERT_GE(frames.size(), 48u);
    std::vector<Packets> units;
    Packetizer packetizer;
    for (size_t i = 0; i + 1 < frames.size(); i += 2) {
        std::vector<uint8_t> unit = frames[i];
        unit.insert(unit.end(), frames[i + 1].begin(), frames[i + 1].end());
        units.push_back(packetizer.Cut(unit));
    }
    {
        AudioStreamPlayer player(1, 48000, 2, 0, 0);
        PlayPaced(player, units, 1u << 30);
    }
    Played played = ReadPlayed(2);
    EXPECT_NEAR(played.Pitch(48000), kToneHz, 10);
    // Every frame played, less the encoder's start-up.
    EXPECT_NEAR(static_cast<double>(played.ToneFrames()), (units.size() * 2 - 1) * 1024.0, 48000 * 0.05);
}

TEST_F(AudioStreamPlayerTest, StreamsThatCannotPlayStaySilent) {
    struct Case {
        const char* name;
        int codec, rate, channels;
    };
    const Case cases[] = {
        {"type 4", 4, 48000, 2},
        {"adpcm without channels", 2, 48000, 0},
        {"opus without channels", 3, 48000, 0},
        {"opus of three channels", 3, 48000, 3},
        {"adpcm at rate 0", 2, 0, 2},
        {"opus at a negative rate", 3, -48000, 1},
    };
    const auto opus = OpusUnits(48000, 2, 960, 3);
    const auto adpcm = AdpcmUnits(48000, 2, 1024, 3);
    for (const Case& c : cases) {
        AudioStreamPlayer player(c.codec, c.rate, c.channels, 0, 960);
        for (const auto* units : {&opus, &adpcm})
            for (const Packets& unit : *units)
                for (const auto& packet : unit) EXPECT_EQ(player.Play(packet.data(), packet.size()), 0) << c.name;
        EXPECT_EQ(player.QueuedBytes(), 0u) << c.name;
    }
    EXPECT_FALSE(fs::exists(file_) && fs::file_size(file_) > 0);
}

TEST_F(AudioStreamPlayerTest, OversizedUnitsAreDroppedWithoutOverrunningTheOutput) {
    Packetizer packetizer;
    std::vector<uint8_t> bigBlock(16384, 0x77);  // a 16 KB ADPCM "block"
    bigBlock[2] = 10;
    bigBlock[6] = 10;
    {
        AudioStreamPlayer player(2, 48000, 2, 0, 0);
        for (const auto& packet : packetizer.Cut(bigBlock)) player.Play(packet.data(), packet.size());
        EXPECT_EQ(player.QueuedBytes(), 0u);
    }
    {
        // A 60 ms stereo Opus frame holds 11520 bytes of PCM, more than the output's 10240,
        // while the stream claims 4800 samples a frame.
        AudioStreamPlayer player(3, 48000, 2, 0, 4800);
        for (const Packets& unit : OpusUnits(48000, 2, 2880, 3))
            for (const auto& packet : unit) player.Play(packet.data(), packet.size());
        EXPECT_EQ(player.QueuedBytes(), 0u);
        // Frames that fit still play.
        for (const Packets& unit : OpusUnits(48000, 2, 960, 10))
            for (const auto& packet : unit) player.Play(packet.data(), packet.size());
        EXPECT_GT(player.QueuedBytes(), 0u);
    }
}

}  // namespace
