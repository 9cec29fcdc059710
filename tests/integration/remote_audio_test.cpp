// Sound end to end: a viewer on the data-channel library signs in to the real QuorelService,
// which reaches the test's PulseAudio server through the session's runtime folder, asks for
// the loopback in Opus and decodes the tone; the volume it or a phone sets shows in the server.
#include <gtest/gtest.h>

#include <opus.h>
#include <cstring>
#include <string>

#include "common/media/packet_reassembler.h"
#include "common/peer/host_replies.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/peer_requests.h"
#include "service/core/phone/phone_protocol.h"
#include "tests/integration/sound_host.h"
#include "tests/support/audio/private_pulse_server.h"
#include "tests/support/audio/tone_analysis.h"
#include "tests/support/phone/loopback_phone.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

constexpr char kPassword[] = "s3cret-sound";

Bytes AudioRequest(PeerAudioMsg message, std::span<const uint8_t> payload = {}) {
    return BuildPeerMessage(static_cast<uint8_t>(PeerMsg::Audio), static_cast<uint8_t>(message), payload);
}

TEST(RemoteAudio, ASignedInPeerHearsTheLoopbackInOpusAndSetsTheVolume) {
    if (!PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    UsePrivateRuntimeDir();
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    SoundHost host(kPassword);
    ASSERT_TRUE(host.ready());
    LanViewer viewer(host.service().phonePort());
    ASSERT_TRUE(viewer.SignIn(u"sound viewer", kPassword));

    ASSERT_TRUE(viewer.Send(AudioRequest(PeerAudioMsg::GetLoopbackFormat)));
    const Bytes header = {0xFF, 0xFE, 0x00, 0x02, 0x00, 0x00, 0xBB, 0x80, 0x00, 0x05, 0xDC,
                          0x00, 0x00, 0x08, 0x00, 0x20, 0x00, 0x16, 0x00, 0x00, 0x00, 0x0A};
    std::string seen;
    ASSERT_TRUE(viewer.WaitMessage(BuildAudioReply(AudioReply::LoopbackFormat, header), 10s, &seen)) << seen;
    ASSERT_TRUE(viewer.Send(AudioRequest(PeerAudioMsg::StartLoopbackOpus)));

    // The answer and the first packets may come in either order.
    const Bytes started = BuildAudioReply(AudioReply::LoopbackStarted);
    bool answered = false;
    PacketReassembler reassembler;
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 2, &error);
    ASSERT_TRUE(decoder);
    std::vector<int16_t> pcm;
    std::vector<int16_t> frame(5760 * 2);
    int units = 0;
    const auto deadline = ViewerClock::now() + 20s;
    while (units < 80 && ViewerClock::now() < deadline) {
        const std::optional<Bytes> message = viewer.NextMessage(1s);
        if (!message) continue;
        if (*message == started) answered = true;
        if (message->empty() || (*message)[0] != static_cast<uint8_t>(HostToPeerMsg::AudioOpus)) continue;
        const uint8_t* unit = nullptr;
        size_t unitLength = 0;
        const int pushed = reassembler.Push(message->data() + 1, message->size() - 1, unit, unitLength);
        if (pushed != PacketReassembler::kUnitReady) continue;
        const int frames = opus_decode(decoder, unit, static_cast<int>(unitLength), frame.data(), 5760, 0);
        ASSERT_GT(frames, 0);
        // The first units are left out: the stream starting, the codec settling.
        if (++units > 10) pcm.insert(pcm.end(), frame.begin(), frame.begin() + frames * 2);
    }
    opus_decoder_destroy(decoder);
    EXPECT_TRUE(answered);
    ASSERT_EQ(units, 80) << "too few sound units arrived";
    const std::vector<int16_t> left = Channel(pcm, 2, 0);
    EXPECT_NEAR(ToneFrequency(left, 48000), kToneHz, 5.0);
    EXPECT_LE(ClickShare(left, kToneHz, 48000), 0.05);

    ASSERT_TRUE(viewer.Send(AudioRequest(PeerAudioMsg::StopLoopback)));
    EXPECT_TRUE(viewer.WaitMessage(BuildAudioReply(AudioReply::LoopbackStopped), 10s));

    ASSERT_TRUE(viewer.Send(BuildSetVolume(0.5f)));
    ASSERT_TRUE(viewer.Send(AudioRequest(PeerAudioMsg::GetVolume)));
    EXPECT_TRUE(viewer.WaitMessage(BuildVolumeReply(0.5f), 10s, &seen)) << seen;
    const std::optional<std::string> shown = host.pulse().Pactl({"get-sink-volume", "@DEFAULT_SINK@"});
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find("50%"), std::string::npos) << *shown;
}

TEST(RemoteAudio, APhoneSetsAndReadsTheVolume) {
    if (!PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    UsePrivateRuntimeDir();
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    SoundHost host(kPassword);
    ASSERT_TRUE(host.ready());
    // A phone at 127.0.0.2 with its UDP socket on the phone port, where the service answers.
    LoopbackPhone phone("127.0.0.2", host.service().phonePort());
    ASSERT_TRUE(phone.bound());
    // A ping makes this phone the one the service answers.
    std::optional<Bytes> pong;
    for (int attempt = 0; attempt < 20 && !pong; ++attempt) {
        ASSERT_TRUE(phone.SendTo(host.service().phonePort(), {0x01}));
        pong = phone.Receive(500ms);
    }
    ASSERT_EQ(pong, Bytes{0x7F});

    constexpr uint8_t kAudioControl = static_cast<uint8_t>(service::PhoneMsg::AudioControl);
    // 0.5f is 0x3F000000; sub-command 1 takes the bits big-endian.
    ASSERT_TRUE(phone.SendTo(host.service().phonePort(), {kAudioControl, 1, 0x3F, 0x00, 0x00, 0x00}));
    std::optional<Bytes> answer;
    ASSERT_TRUE(phone.SendTo(host.service().phonePort(), {kAudioControl, 0}));
    answer = phone.Receive(5000ms);
    ASSERT_TRUE(answer) << "the phone got no volume";
    ASSERT_EQ(answer->size(), 4u);
    float volume;
    std::memcpy(&volume, answer->data(), 4);
    EXPECT_FLOAT_EQ(volume, 0.5f);
    const std::optional<std::string> shown = host.pulse().Pactl({"get-sink-volume", "@DEFAULT_SINK@"});
    ASSERT_TRUE(shown);
    EXPECT_NE(shown->find("50%"), std::string::npos) << *shown;
}

}  // namespace
}  // namespace vantric::test
