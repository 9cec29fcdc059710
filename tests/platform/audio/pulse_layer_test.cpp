// The PulseAudio layer against a private server: recording the sink's monitor and the
// microphone, the volume, and the failures a missing server or device gives.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "platform/audio/pulse_devices.h"
#include "platform/audio/pulse_record_stream.h"
#include "tests/support/audio/private_pulse_server.h"
#include "tests/support/audio/tone_analysis.h"
#include "tests/support/child_process.h"
#include "tests/support/thread_state.h"

namespace vantric::platform {
namespace {

using test::PrivatePulseServer;
using test::PulseServerOptions;

// GTEST_SKIP returns from the enclosing function, so each test that needs a live server starts
// with this line and ends there, counted as skipped rather than failed, on machines without the
// pulseaudio binary.
#define REQUIRE_PULSEAUDIO() \
    if (!test::PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed"

// Reads `blocks` blocks and returns them as 16-bit samples (non-silent ones only).
std::vector<int16_t> Record(PulseRecordStream& stream, int blocks, int* silent = nullptr) {
    // The block holds blockFrames × channels floats; with the spec {…, 48000, 2, 480} used below
    // that is 480 × 2 = 960, the size the later tests allocate by hand.
    const PulseRecordSpec& spec = stream.spec();
    std::vector<float> block(static_cast<size_t>(spec.blockFrames) * spec.channels);
    std::vector<int16_t> out;
    for (int i = 0; i < blocks; ++i) {
        // Any result other than a full block ends the recording early, so the vector can hold
        // fewer than `blocks` blocks; callers that depend on the amount check its size.
        if (stream.ReadBlock(block) != PulseRecordStream::ReadResult::Block) break;
        bool allZero = true;
        // A block is silent only when every sample is exactly 0.0; such blocks are counted in
        // *silent when it is given and left out of the output, so the tone analysis sees only
        // audible data.
        for (float f : block) allZero = allZero && f == 0.0f;
        if (allZero) {
            if (silent) ++*silent;
            continue;
        }
        // Each sample is clamped to [-1, 1] before scaling, so out-of-range values saturate
        // instead of overflowing the int16_t cast: 1.2 gives 32767, and -0.5 gives -16383.5,
        // truncated to -16383.
        for (float f : block) out.push_back(static_cast<int16_t>(std::fmax(-1.0f, std::fmin(1.0f, f)) * 32767));
    }
    return out;
}

TEST(PulseLayer, LoopbackOfTheDefaultSinkCarriesTheTone) {
    REQUIRE_PULSEAUDIO();
    PrivatePulseServer server;
    ASSERT_TRUE(server.running());
    PulseError error = PulseError::Failed;
    // The monitor of the default sink is opened with the rate 48000 that the tone analysis below
    // also assumes, and 480-frame blocks, that is 10 ms each.
    auto stream = PulseRecordStream::Open(server.server(), {"@DEFAULT_MONITOR@", 48000, 2, 480}, error);
    ASSERT_TRUE(stream) << PulseErrorText(error);
    ASSERT_TRUE(stream->Start());
    // Skip the first blocks: the stream may start with silence.
    Record(*stream, 20);
    const std::vector<int16_t> samples = Record(*stream, 100);
    // 100 blocks of 960 samples give 96000 at most; at least 90 blocks' worth (86400) must be
    // audible, allowing ten silent or missing blocks.
    ASSERT_GE(samples.size(), 2u * 480 * 90);
    for (int channel = 0; channel < 2; ++channel) {
        // Each of the two channels is analysed on its own, so a tone on only one side fails the
        // test.
        const std::vector<int16_t> one = test::Channel(samples, 2, channel);
        EXPECT_NEAR(test::ToneFrequency(one, 48000), test::kToneHz, 5.0);
        EXPECT_LE(test::ClickShare(one, test::kToneHz, 48000), 0.05);
    }
}

TEST(PulseLayer, AnIdleMonitorGivesSilentBlocks) {
    REQUIRE_PULSEAUDIO();
    PrivatePulseServer server({.playTone = false, .microphone = true, .uid = std::nullopt});
    ASSERT_TRUE(server.running());
    PulseError error;
    auto stream = PulseRecordStream::Open(server.server(), {"@DEFAULT_MONITOR@", 48000, 2, 480}, error);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Start());
    int silent = 0;
    // Since Record stops at the first result that is not a block, a silent count of exactly 30
    // also shows that every read succeeded and returned only zeros.
    EXPECT_TRUE(Record(*stream, 30, &silent).empty());
    EXPECT_EQ(silent, 30);
}

TEST(PulseLayer, MicrophoneIsTheSineSource) {
    REQUIRE_PULSEAUDIO();
    PrivatePulseServer server;
    ASSERT_TRUE(server.running());
    PulseError error;
    const std::optional<PulseSourceShape> shape = DefaultInputSource(server.server(), error);
    ASSERT_TRUE(shape) << PulseErrorText(error);
    EXPECT_EQ(shape->channels, 1);
    // The channel count reported by DefaultInputSource goes into the spec, so the stream records
    // in the source's own shape, here one channel, and the samples need no splitting.
    auto stream = PulseRecordStream::Open(server.server(), {"@DEFAULT_SOURCE@", 48000, shape->channels, 480}, error);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Start());
    Record(*stream, 10);
    const std::vector<int16_t> samples = Record(*stream, 50);
    EXPECT_NEAR(test::ToneFrequency(samples, 48000), test::kToneHz, 5.0);
}

TEST(PulseLayer, NoMicrophoneWhenTheDefaultSourceIsAMonitor) {
    REQUIRE_PULSEAUDIO();
    PrivatePulseServer server({.playTone = true, .microphone = false, .uid = std::nullopt});
    ASSERT_TRUE(server.running());
    PulseError error;
    // With the microphone off, the default source is the sink's monitor; DefaultInputSource
    // refuses it with NoDevice instead of handing it back as an input.
    EXPECT_FALSE(DefaultInputSource(server.server(), error));
    EXPECT_EQ(error, PulseError::NoDevice);
}

TEST(PulseLayer, VolumeIsSetClampedAndRead) {
    REQUIRE_PULSEAUDIO();
    PrivatePulseServer server;
    ASSERT_TRUE(server.running());
    const struct {
        float set;
        bool applied;
        const char* pactlShows;
    } cases[] = {
        {0.5f, true, "50%"},  {std::numeric_limits<float>::quiet_NaN(), false, "50%"},
        {1.5f, true, "100%"}, {-0.25f, true, " 0%"},
        {0.25f, true, "25%"},
    };
    // The cases run in order on one server, so each reading depends on the one before: NaN is
    // refused and pactl still shows the 50 % from the first case; 1.5 is clamped to 100 % and
    // -0.25 to 0 %, searched as " 0%" so that it cannot match inside "100%" or "50%".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.set);
        EXPECT_EQ(SetDefaultSinkVolume(server.server(), c.set), c.applied);
        const std::optional<std::string> shown = server.Pactl({"get-sink-volume", "@DEFAULT_SINK@"});
        ASSERT_TRUE(shown);
        EXPECT_NE(shown->find(c.pactlShows), std::string::npos) << *shown;
    }
    // The read-back goes through the layer rather than pactl and must give the last value set,
    // 0.25.
    const std::optional<float> volume = DefaultSinkVolume(server.server());
    ASSERT_TRUE(volume);
    EXPECT_NEAR(*volume, 0.25f, 0.001f);
}

TEST(PulseLayer, WithoutAServerEverythingFailsCleanly) {
    test::TempDir nowhere;
    // The socket path lies inside an empty temporary directory, so nothing can be listening there.
    const PulseServer server{"unix:" + nowhere.path() + "/native", {}, {}};
    // Starting from None shows that Open itself wrote Unreachable.
    PulseError error = PulseError::None;
    EXPECT_FALSE(PulseRecordStream::Open(server, {"@DEFAULT_MONITOR@", 48000, 2, 480}, error));
    EXPECT_EQ(error, PulseError::Unreachable);
    EXPECT_FALSE(DefaultInputSource(server, error));
    EXPECT_EQ(error, PulseError::Unreachable);
    // The volume calls take no error output: failure shows only as an empty result or false.
    EXPECT_FALSE(DefaultSinkVolume(server));
    EXPECT_FALSE(SetDefaultSinkVolume(server, 0.5f));
}

TEST(PulseLayer, InterruptWakesAWaitingRead) {
    REQUIRE_PULSEAUDIO();
    PrivatePulseServer server;
    ASSERT_TRUE(server.running());
    PulseError error;
    // Never started: no block ever comes.
    auto stream = PulseRecordStream::Open(server.server(), {"@DEFAULT_MONITOR@", 48000, 2, 480}, error);
    ASSERT_TRUE(stream);
    // Interrupted once this thread waits in the read (on the main loop's condition).
    const pid_t reader = static_cast<pid_t>(syscall(SYS_gettid));
    std::thread interrupter([&] {
        EXPECT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(reader), SYS_futex));
        stream->Interrupt();
    });
    std::vector<float> block(960);
    EXPECT_EQ(stream->ReadBlock(block), PulseRecordStream::ReadResult::Interrupted);
    interrupter.join();
    // A second read also returns Interrupted at once, so the interrupt stays in force after waking
    // the first wait.
    EXPECT_EQ(stream->ReadBlock(block), PulseRecordStream::ReadResult::Interrupted);
}

TEST(PulseLayer, AReadFailsWhenTheServerGoes) {
    REQUIRE_PULSEAUDIO();
    PrivatePulseServer server;
    ASSERT_TRUE(server.running());
    PulseError error;
    auto stream = PulseRecordStream::Open(server.server(), {"@DEFAULT_MONITOR@", 48000, 2, 480}, error);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->Start());
    server.Stop();
    std::vector<float> block(960);
    PulseRecordStream::ReadResult result;
    // Blocks already buffered before the stop may still come out as Block; the loop drains them,
    // and the first other result must be Failed rather than Interrupted or an endless wait.
    while ((result = stream->ReadBlock(block)) == PulseRecordStream::ReadResult::Block) {
    }
    EXPECT_EQ(result, PulseRecordStream::ReadResult::Failed);
}

// The service runs as root and the sound server belongs to the desktop's user.
TEST(PulseLayer, RootReachesAnotherUsersServerAsThatUser) {
    REQUIRE_PULSEAUDIO();
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    // The private server runs under this non-root uid.
    constexpr uid_t kUser = 65534;
    PrivatePulseServer server({.playTone = true, .microphone = true, .uid = kUser});
    ASSERT_TRUE(server.running());
    PulseServer asRoot = server.server();
    PulseError error = PulseError::None;
    EXPECT_FALSE(DefaultInputSource(asRoot, error));
    // The same address reached with root's own ids is refused with AccessDenied.
    EXPECT_EQ(error, PulseError::AccessDenied);

    PulseServer asUser = asRoot;
    // Only the uid and gid differ from the refused attempt; with the server's user set, both the
    // lookup and the recording succeed.
    asUser.uid = kUser;
    asUser.gid = kUser;
    EXPECT_TRUE(DefaultInputSource(asUser, error)) << PulseErrorText(error);
    auto stream = PulseRecordStream::Open(asUser, {"@DEFAULT_MONITOR@", 48000, 2, 480}, error);
    ASSERT_TRUE(stream) << PulseErrorText(error);
    ASSERT_TRUE(stream->Start());
    Record(*stream, 10);
    EXPECT_NEAR(test::ToneFrequency(test::Channel(Record(*stream, 50), 2, 0), 48000), test::kToneHz, 5.0);
    // This process keeps its own ids.
    EXPECT_EQ(getuid(), 0u);
    // Checked after the stream was opened and read, so connecting as the other user left this
    // process's real and effective uid at 0.
    EXPECT_EQ(geteuid(), 0u);
}

}  // namespace
}  // namespace vantric::platform
