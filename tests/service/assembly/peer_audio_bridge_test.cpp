// The remote-desktop host's sound answers over the sound object and a private PulseAudio
// server: a stream is stopped only by its owner, and the microphone's format answers.
#include <gtest/gtest.h>

#include "service/assembly/peer_audio_bridge.h"
#include "tests/support/audio/private_pulse_server.h"

namespace vantric::service {
namespace {

// Two peer handles: kOwner starts each stream, and kOther is the peer whose starts and stops must
// be turned away while kOwner holds the stream.
constexpr uint64_t kOwner = 11;
constexpr uint64_t kOther = 22;

// The server is declared before the capture, so it is built first; the capture's context lambda
// copies the server's address at construction, and the bridges below reach the capture only
// through the atomic pointer, which is set once the capture exists.
struct Audio {
    explicit Audio(test::PulseServerOptions options)
        : server(options),
          capture(AudioContext{[address = server.server()] { return address; }, nullptr, MEDIAPACK_LIBRARY_DIR}) {
        pointer.store(&capture);
    }
    test::PrivatePulseServer server;
    AudioCapture capture;
    std::atomic<AudioCapture*> pointer{nullptr};
};

TEST(PeerAudioBridge, OnlyTheOwnerStopsAStream) {
    if (!test::PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    Audio audio({});
    ASSERT_TRUE(audio.server.running());
    PeerAudioBridge bridge(audio.pointer);

    // The loopback needs its format asked first: the first start fails, LoopbackFormat answers 22
    // bytes, and the same owner's start then succeeds.
    EXPECT_FALSE(bridge.StartLoopback(kOwner, PeerAudioControl::Encoding::Opus)) << "the format was not asked for";
    EXPECT_EQ(bridge.LoopbackFormat().size(), 22u);
    EXPECT_TRUE(bridge.StartLoopback(kOwner, PeerAudioControl::Encoding::Opus));
    // While kOwner's loopback runs, kOther can neither start its own nor stop the owner's, and the
    // loopback keeps running.
    EXPECT_FALSE(bridge.StartLoopback(kOther, PeerAudioControl::Encoding::Pcm));
    EXPECT_FALSE(bridge.StopLoopback(kOther));
    EXPECT_TRUE(audio.capture.LoopbackRunning());
    EXPECT_TRUE(bridge.StopLoopback(kOwner));
    EXPECT_FALSE(bridge.StopLoopback(kOwner)) << "none runs";

    // The microphone is checked the same way: a 22-byte format header, one start by the owner, and
    // kOther refused both start and stop.
    const PeerAudioControl::MicrophoneFormat format = bridge.GetMicrophoneFormat();
    EXPECT_EQ(format.answer, AudioReply::MicrophoneFormat);
    ASSERT_EQ(format.header.size(), 22u);
    EXPECT_EQ(format.header[3], 1);
    EXPECT_TRUE(bridge.StartMicrophone(kOwner));
    EXPECT_FALSE(bridge.StartMicrophone(kOther));
    EXPECT_FALSE(bridge.StopMicrophone(kOther));
    EXPECT_TRUE(bridge.StopMicrophone(kOwner));
    EXPECT_FALSE(bridge.StartMicrophone(kOwner)) << "stopped means closed";
}

TEST(PeerAudioBridge, MicrophoneAnswers) {
    if (!test::PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    // A server that offers no microphone gives the NoMicrophone answer, not a format.
    Audio withoutMicrophone({.playTone = true, .microphone = false, .uid = std::nullopt});
    ASSERT_TRUE(withoutMicrophone.server.running());
    EXPECT_EQ(PeerAudioBridge(withoutMicrophone.pointer).GetMicrophoneFormat().answer, AudioReply::NoMicrophone);

    // A capture whose server has been stopped after it was built: the microphone format is
    // unusable, the loopback format is empty and Volume reports false.
    Audio gone({});
    gone.server.Stop();
    EXPECT_EQ(PeerAudioBridge(gone.pointer).GetMicrophoneFormat().answer, AudioReply::MicrophoneFormatUnusable);
    EXPECT_TRUE(PeerAudioBridge(gone.pointer).LoopbackFormat().empty());
    EXPECT_FALSE(PeerAudioBridge(gone.pointer).Volume());

    // Before the sound object exists: the answers of a part that is not there.
    const std::atomic<AudioCapture*> none{nullptr};
    // With a null pointer every call still answers, the same as the absent microphone, with no
    // sound object to reach.
    PeerAudioBridge absent(none);
    EXPECT_TRUE(absent.LoopbackFormat().empty());
    EXPECT_FALSE(absent.StartLoopback(kOwner, PeerAudioControl::Encoding::Pcm));
    EXPECT_EQ(absent.GetMicrophoneFormat().answer, AudioReply::NoMicrophone);
    EXPECT_FALSE(absent.Volume());
}

}  // namespace
}  // namespace vantric::service
