// Sound end to end: a viewer on the data-channel library signs in to the real QuorelService,
// which reaches the test's PulseAudio server through the session's runtime folder, asks for
// the loopback in Opus and decodes the tone; the volume it or a phone sets shows in the server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <opus.h>
#include <string>

#include "common/media/packet_reassembler.h"
#include "common/peer/host_replies.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/peer_requests.h"
#include "common/peer/session_messages.h"
#include "service/core/phone/phone_protocol.h"
#include "tests/integration/lan_viewer.h"
#include "tests/integration/password_digest.h"
#include "tests/integration/sound_host.h"
#include "tests/support/audio/private_pulse_server.h"
#include "tests/support/audio/tone_analysis.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

constexpr char kPassword[] = "s3cret-sound";

Bytes AudioRequest(PeerAudioMsg message, std::span<const uint8_t> payload = {}) {
    return BuildPeerMessage(static_cast<uint8_t>(PeerMsg::Audio), static_cast<uint8_t>(message), payload);
}

// A phone at 127.0.0.2: its UDP socket on the phone port, where the service answers.
class PhoneSocket {
public:
    explicit PhoneSocket(uint16_t port) : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in self{};
        self.sin_family = AF_INET;
        self.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.2", &self.sin_addr);
        bound_ = bind(fd_, reinterpret_cast<const sockaddr*>(&self), sizeof self) == 0;
        to_.sin_family = AF_INET;
        to_.sin_port = htons(port);
        to_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }
    bool bound() const { return bound_; }
    ~PhoneSocket() { close(fd_); }
    bool Send(const Bytes& datagram) {
        return sendto(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to_), sizeof to_) ==
               static_cast<ssize_t>(datagram.size());
    }
    std::optional<Bytes> Receive(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        Bytes bytes(2048);
        const ssize_t n = recv(fd_, bytes.data(), bytes.size(), 0);
        if (n < 0) return std::nullopt;
        bytes.resize(static_cast<size_t>(n));
        return bytes;
    }

private:
    int fd_;
    bool bound_ = false;
    sockaddr_in to_{};
};

TEST(RemoteAudio, ASignedInPeerHearsTheLoopbackInOpusAndSetsTheVolume) {
    if (!PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    UsePrivateRuntimeDir();
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    SoundHost host(kPassword);
    ASSERT_TRUE(host.ready());
    LanViewer viewer(host.service().phonePort());
    ASSERT_TRUE(viewer.ready());
    ASSERT_TRUE(viewer.SayHello(5s));
    ASSERT_TRUE(viewer.Connect(20s));
    ASSERT_TRUE(viewer.Send(BuildHello(static_cast<uint8_t>(PeerAccess::Full), u"sound viewer")));
    ASSERT_TRUE(viewer.WaitMessage(BuildSignInMethods(false), 10s));
    ASSERT_TRUE(viewer.Send(BuildPassword(PasswordDigest(kPassword))));
    ASSERT_TRUE(viewer.WaitMessage(BuildSignInStatus(SignInStatus::Accepted), 10s));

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
    PhoneSocket phone(host.service().phonePort());
    ASSERT_TRUE(phone.bound());
    // A ping makes this phone the one the service answers.
    std::optional<Bytes> pong;
    for (int attempt = 0; attempt < 20 && !pong; ++attempt) {
        ASSERT_TRUE(phone.Send({0x01}));
        pong = phone.Receive(500ms);
    }
    ASSERT_EQ(pong, Bytes{0x7F});

    constexpr uint8_t kAudioControl = static_cast<uint8_t>(service::PhoneMsg::AudioControl);
    // 0.5f is 0x3F000000; sub-command 1 takes the bits big-endian.
    ASSERT_TRUE(phone.Send({kAudioControl, 1, 0x3F, 0x00, 0x00, 0x00}));
    std::optional<Bytes> answer;
    ASSERT_TRUE(phone.Send({kAudioControl, 0}));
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
