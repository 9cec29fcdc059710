// The sound object against a private PulseAudio server: what a peer receives decodes to the
// test tone, the stream rules, the phone's commands and a missing server.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "base/byte_io.h"
#include "common/peer/peer_protocol.h"
#include "service/core/audio/audio_capture.h"
#include "tests/service/audio/unit_decoders.h"
#include "tests/support/audio/private_pulse_server.h"
#include "tests/support/audio/tone_analysis.h"
#include "tests/support/child_process.h"
#include "tests/support/peer/recording_peer_channel.h"

namespace vantric::service {
namespace {

using test::kToneHz;

constexpr uint64_t kPeer = 0x1234;
constexpr uint64_t kOtherPeer = 0x5678;
constexpr auto kPcm = static_cast<uint8_t>(HostToPeerMsg::AudioPcm);
constexpr auto kAdpcm = static_cast<uint8_t>(HostToPeerMsg::AudioAdpcm);
constexpr auto kOpus = static_cast<uint8_t>(HostToPeerMsg::AudioOpus);
constexpr auto kMicrophone = static_cast<uint8_t>(HostToPeerMsg::MicrophoneOpus);
// Units of 10 ms; the first ones are left out of the measures (the stream starting, the
// codecs settling).
constexpr size_t kUnits = 60;
constexpr size_t kSettleUnits = 10;

class AudioCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    }

    void Start(test::PulseServerOptions options = {}, std::string libraryFolder = MEDIAPACK_LIBRARY_DIR) {
        server_ = std::make_unique<test::PrivatePulseServer>(options);
        ASSERT_TRUE(server_->running());
        const platform::PulseServer address = server_->server();
        audio_ = std::make_unique<AudioCapture>(
            AudioContext{[address] { return address; }, &link_, std::move(libraryFolder)});
    }

    int OpenLoopback() {
        std::lock_guard lock(AudioCapture::Lock());
        AudioFormatHeader header;
        return audio_->OpenLoopback(header);
    }
    int StartLoopback(uint64_t peer, bool adpcm, bool opus) {
        std::lock_guard lock(AudioCapture::Lock());
        return audio_->StartLoopbackStream(peer, adpcm, opus);
    }
    void StopLoopback() {
        std::lock_guard lock(AudioCapture::Lock());
        audio_->StopLoopbackStream(true);
    }
    bool LoopbackRunning() {
        std::lock_guard lock(AudioCapture::Lock());
        return audio_->LoopbackRunning();
    }
    void Phone(std::vector<uint8_t> payload, std::vector<uint8_t>* answer = nullptr) {
        audio_->HandleAudioControl(payload, [&](std::span<const uint8_t> bytes) {
            if (answer) answer->assign(bytes.begin(), bytes.end());
        });
    }

    // The tone after the settling units: the right frequency and (nearly) no click, per
    // channel.
    static void ExpectTone(const std::vector<int16_t>& samples, int channels) {
        const size_t skip = std::min(samples.size(), kSettleUnits * 480 * static_cast<size_t>(channels));
        const std::span<const int16_t> measured(samples.data() + skip, samples.size() - skip);
        ASSERT_GE(measured.size(), 480u * 40 * static_cast<size_t>(channels));
        for (int c = 0; c < channels; ++c) {
            const std::vector<int16_t> one = test::Channel(measured, channels, c);
            EXPECT_GT(test::PeakOf(one), 500);
            EXPECT_NEAR(test::ToneFrequency(one, 48000), kToneHz, 5.0) << "channel " << c;
            EXPECT_LE(test::ClickShare(one, kToneHz, 48000), 0.05) << "channel " << c;
        }
    }

    std::unique_ptr<test::PrivatePulseServer> server_;
    test::RecordingPeerChannel link_;
    std::unique_ptr<AudioCapture> audio_;
};

TEST_F(AudioCaptureTest, LoopbackHeaderAndPcmTone) {
    Start();
    AudioFormatHeader header{};
    {
        std::lock_guard lock(AudioCapture::Lock());
        ASSERT_EQ(audio_->OpenLoopback(header), 22);
    }
    const AudioFormatHeader expected = {0xFF, 0xFE, 0x00, 0x02, 0x00, 0x00, 0xBB, 0x80, 0x00, 0x05, 0xDC,
                                        0x00, 0x00, 0x08, 0x00, 0x20, 0x00, 0x16, 0x00, 0x00, 0x00, 0x0A};
    EXPECT_EQ(header, expected);
    ASSERT_EQ(StartLoopback(kPeer, false, false), AudioCapture::kStarted);
    const test::Units units = link_.WaitForUnits(kPcm, kUnits);
    ASSERT_GE(units.size(), kUnits);
    for (const auto& unit : units) EXPECT_EQ(unit.size(), 480u * 2 * 2);
    ExpectTone(test::JoinPcm(units), 2);
    EXPECT_EQ(link_.Peers(), std::vector<uint64_t>{kPeer});
    EXPECT_EQ(link_.CallbackCount(kPeer), 1u);
    StopLoopback();
    EXPECT_EQ(link_.CallbackCount(kPeer), 0u);
}

TEST_F(AudioCaptureTest, OpusLoopbackDecodesToTheTone) {
    Start();
    ASSERT_EQ(OpenLoopback(), 22);
    ASSERT_EQ(StartLoopback(kPeer, false, true), AudioCapture::kStarted);
    const test::Units units = link_.WaitForUnits(kOpus, kUnits);
    ASSERT_GE(units.size(), kUnits);
    const auto pcm = test::DecodeOpus(units, 2);
    ASSERT_TRUE(pcm);
    ExpectTone(*pcm, 2);
    EXPECT_EQ(link_.UnitCount(kPcm), 0u);
}

TEST_F(AudioCaptureTest, AdpcmLoopbackDecodesToTheToneWithBothDecoders) {
    Start();
    ASSERT_EQ(OpenLoopback(), 22);
    ASSERT_EQ(StartLoopback(kPeer, true, false), AudioCapture::kStarted);
    const test::Units units = link_.WaitForUnits(kAdpcm, kUnits);
    ASSERT_GE(units.size(), kUnits);
    // 480 new frames and the kept one: two 4-byte headers and 480 nibbles per channel.
    for (const auto& unit : units) EXPECT_EQ(unit.size(), 8u + 480u);
    const auto ours = test::DecodeAdpcmWithMediapack(units, 2);
    const auto ffmpeg = test::DecodeAdpcmWithFfmpeg(units, 2);
    ASSERT_TRUE(ours);
    ASSERT_TRUE(ffmpeg);
    EXPECT_EQ(*ours, *ffmpeg);
    // The blocks join without a step: each starts where the previous one ended.
    ExpectTone(*ours, 2);
}

TEST_F(AudioCaptureTest, MicrophoneStreamsOpus) {
    Start();
    {
        std::lock_guard lock(AudioCapture::Lock());
        ASSERT_EQ(audio_->OpenMicrophone(), AudioCapture::kMicrophoneOpened);
        const std::optional<AudioFormatHeader> header = audio_->MicrophoneHeader();
        ASSERT_TRUE(header);
        EXPECT_EQ((*header)[3], 1);  // the sine source is mono
        ASSERT_EQ(audio_->StartMicrophoneStream(kPeer), AudioCapture::kStarted);
    }
    const test::Units units = link_.WaitForUnits(kMicrophone, kUnits);
    ASSERT_GE(units.size(), kUnits);
    const auto pcm = test::DecodeOpus(units, 1);
    ASSERT_TRUE(pcm);
    ExpectTone(*pcm, 1);
    link_.LosePeer(kPeer);
    std::lock_guard lock(AudioCapture::Lock());
    EXPECT_FALSE(audio_->MicrophoneRunning());
}

TEST_F(AudioCaptureTest, NothingPlayingSendsNothing) {
    Start({.playTone = false, .microphone = true, .uid = std::nullopt});
    ASSERT_EQ(OpenLoopback(), 22);
    ASSERT_EQ(StartLoopback(kPeer, false, false), AudioCapture::kStarted);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(link_.UnitCount(kPcm), 0u);
    EXPECT_TRUE(LoopbackRunning());
}

TEST_F(AudioCaptureTest, MicrophoneMissingWhenTheDefaultSourceIsAMonitor) {
    Start({.playTone = true, .microphone = false, .uid = std::nullopt});
    std::lock_guard lock(AudioCapture::Lock());
    EXPECT_EQ(audio_->OpenMicrophone(), AudioCapture::kMicrophoneMissing);
    EXPECT_FALSE(audio_->MicrophoneHeader());
    EXPECT_EQ(audio_->StartMicrophoneStream(kPeer), AudioCapture::kRefused);
}

TEST_F(AudioCaptureTest, StreamRules) {
    Start();
    // Not open yet.
    EXPECT_EQ(StartLoopback(kPeer, false, false), AudioCapture::kRefused);
    ASSERT_EQ(OpenLoopback(), 22);
    ASSERT_EQ(StartLoopback(kPeer, false, false), AudioCapture::kStarted);
    // A second start while the first runs.
    EXPECT_EQ(StartLoopback(kOtherPeer, false, true), AudioCapture::kRefused);
    // Another peer lost: nothing happens.
    link_.LosePeer(kOtherPeer);
    EXPECT_TRUE(LoopbackRunning());
    // The owner lost: stopped.
    link_.LosePeer(kPeer);
    EXPECT_FALSE(LoopbackRunning());
    // Stopped means closed: a start needs a new open.
    EXPECT_EQ(StartLoopback(kPeer, false, false), AudioCapture::kRefused);
    ASSERT_EQ(OpenLoopback(), 22);
    ASSERT_EQ(StartLoopback(kPeer, false, false), AudioCapture::kStarted);
    // The phone's stop stops it whoever owns it, and drops the owner's callback.
    Phone({2, 2});
    EXPECT_FALSE(LoopbackRunning());
    EXPECT_EQ(link_.CallbackCount(kPeer), 0u);
    // The phone's start needs an open loopback; such a stream captures for nobody.
    Phone({2, 1, 0});
    EXPECT_FALSE(LoopbackRunning());
    ASSERT_EQ(OpenLoopback(), 22);
    const size_t sent = link_.UnitCount(kPcm);
    Phone({2, 1, 1});
    EXPECT_TRUE(LoopbackRunning());
    {
        std::lock_guard lock(AudioCapture::Lock());
        EXPECT_EQ(audio_->LoopbackOwner(), 0u);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(link_.UnitCount(kAdpcm), 0u);
    EXPECT_EQ(link_.UnitCount(kPcm), sent);
    Phone({2, 2});
    EXPECT_FALSE(LoopbackRunning());
}

TEST_F(AudioCaptureTest, OpusLoopbackBesideTheMicrophoneHasItsOwnEncoder) {
    Start();
    {
        std::lock_guard lock(AudioCapture::Lock());
        ASSERT_EQ(audio_->OpenMicrophone(), AudioCapture::kMicrophoneOpened);
        ASSERT_EQ(audio_->StartMicrophoneStream(kPeer), AudioCapture::kStarted);
    }
    ASSERT_EQ(OpenLoopback(), 22);
    ASSERT_EQ(StartLoopback(kOtherPeer, false, true), AudioCapture::kStarted);
    const auto loopback = test::DecodeOpus(link_.WaitForUnits(kOpus, kUnits), 2);
    const auto microphone = test::DecodeOpus(link_.WaitForUnits(kMicrophone, kUnits), 1);
    ASSERT_TRUE(loopback);
    ASSERT_TRUE(microphone);
    ExpectTone(*loopback, 2);
    ExpectTone(*microphone, 1);
    // The microphone's stop leaves the loopback's encoder alone.
    {
        std::lock_guard lock(AudioCapture::Lock());
        audio_->StopMicrophoneStream(true);
    }
    const size_t before = link_.UnitCount(kOpus);
    EXPECT_GT(link_.WaitForUnits(kOpus, before + 20).size(), before + 19);
}

TEST_F(AudioCaptureTest, WithoutTheCodecLibraryCodecStreamsAreRefused) {
    test::TempDir empty;
    Start({}, empty.path());
    ASSERT_EQ(OpenLoopback(), 22);
    EXPECT_EQ(StartLoopback(kPeer, false, true), AudioCapture::kRefused);
    EXPECT_EQ(StartLoopback(kPeer, true, false), AudioCapture::kRefused);
    {
        std::lock_guard lock(AudioCapture::Lock());
        ASSERT_EQ(audio_->OpenMicrophone(), AudioCapture::kMicrophoneOpened);
        EXPECT_EQ(audio_->StartMicrophoneStream(kPeer), AudioCapture::kRefused);
    }
    // Plain PCM needs no codec.
    EXPECT_EQ(StartLoopback(kPeer, false, false), AudioCapture::kStarted);
    EXPECT_GE(link_.WaitForUnits(kPcm, 5).size(), 5u);
}

std::vector<uint8_t> SetVolume(float volume) {
    std::vector<uint8_t> payload = {1};
    ByteWriter(payload).U32Be(std::bit_cast<uint32_t>(volume));
    return payload;
}

TEST_F(AudioCaptureTest, PhoneReadsAndSetsTheVolume) {
    Start();
    const struct {
        float set;
        const char* pactlShows;
        float read;
    } cases[] = {
        {0.5f, "50%", 0.5f},
        {std::numeric_limits<float>::quiet_NaN(), "50%", 0.5f},
        {1.5f, "100%", 1.0f},
        {-3.0f, " 0%", 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        Phone(SetVolume(c.set));
        const std::optional<std::string> shown = server_->Pactl({"get-sink-volume", "@DEFAULT_SINK@"});
        ASSERT_TRUE(shown);
        EXPECT_NE(shown->find(c.pactlShows), std::string::npos) << *shown;
        std::vector<uint8_t> answer;
        Phone({0}, &answer);
        ASSERT_EQ(answer.size(), 4u);
        float read;
        std::memcpy(&read, answer.data(), 4);
        EXPECT_NEAR(read, c.read, 0.001f);
    }
    // Short commands are dropped.
    Phone({1, 0x3F});
    Phone({2});
    Phone({});
}

TEST_F(AudioCaptureTest, WithoutASoundServerEverythingIsRefused) {
    Start();
    server_->Stop();
    std::lock_guard lock(AudioCapture::Lock());
    AudioFormatHeader header;
    EXPECT_EQ(audio_->OpenLoopback(header), AudioCapture::kLoopbackFailed);
    EXPECT_EQ(audio_->OpenMicrophone(), AudioCapture::kMicrophoneFailed);
    EXPECT_EQ(audio_->StartLoopbackStream(kPeer, false, true), AudioCapture::kRefused);
    EXPECT_EQ(audio_->StartMicrophoneStream(kPeer), AudioCapture::kRefused);
    EXPECT_FALSE(audio_->MasterVolume());
    std::vector<uint8_t> answer;
    audio_->HandleAudioControl(std::vector<uint8_t>{0},
                               [&](std::span<const uint8_t> b) { answer.assign(b.begin(), b.end()); });
    ASSERT_EQ(answer.size(), 4u);
    float read;
    std::memcpy(&read, answer.data(), 4);
    EXPECT_EQ(read, -1.0f);
}

TEST_F(AudioCaptureTest, ServerGoneWhileCapturingEndsTheThreadButNotTheStream) {
    Start();
    ASSERT_EQ(OpenLoopback(), 22);
    ASSERT_EQ(StartLoopback(kPeer, false, false), AudioCapture::kStarted);
    link_.WaitForUnits(kPcm, 5);
    server_->Stop();
    // Counts as running until stopped.
    EXPECT_TRUE(LoopbackRunning());
    EXPECT_EQ(StartLoopback(kPeer, false, false), AudioCapture::kRefused);
    StopLoopback();
    EXPECT_FALSE(LoopbackRunning());
}

// The phone's stop, the owner's stop and the lost-peer callback at the same time stop the
// stream once.
TEST_F(AudioCaptureTest, StopsRacingFromThePhoneThePeerAndTheLibrary) {
    Start();
    for (int round = 0; round < 15; ++round) {
        ASSERT_EQ(OpenLoopback(), 22);
        ASSERT_EQ(StartLoopback(kPeer, false, round % 2 == 0), AudioCapture::kStarted);
        std::thread phone([&] { Phone({2, 2}); });
        std::thread peer([&] { StopLoopback(); });
        std::thread library([&] { link_.LosePeer(kPeer); });
        phone.join();
        peer.join();
        library.join();
        EXPECT_FALSE(LoopbackRunning());
    }
}

}  // namespace
}  // namespace vantric::service
