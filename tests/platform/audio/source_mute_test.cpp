// The microphone's mute switch against a private PulseAudio server.
#include <gtest/gtest.h>

#include "platform/audio/pulse_source_mute.h"
#include "tests/support/audio/private_pulse_server.h"

namespace vantric::platform {
namespace {

using test::PrivatePulseServer;
using test::PulseServerOptions;

// The tests only look for "yes" or "no" in pactl's text and compare whole texts for equality.
std::optional<std::string> MuteText(const PrivatePulseServer& server) {
    return server.Pactl({"get-source-mute", "@DEFAULT_SOURCE@"});
}

TEST(SourceMute, OneToggleMutesAndASecondRestores) {
    if (!test::PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    PrivatePulseServer server;
    ASSERT_TRUE(server.running());
    const std::optional<std::string> before = MuteText(server);
    ASSERT_TRUE(before);
    EXPECT_NE(before->find("no"), std::string::npos) << *before;

    // The result is the new mute state: true after muting, false after unmuting, and nullopt when
    // nothing was toggled.
    EXPECT_EQ(ToggleDefaultSourceMute(server.server()), true);
    const std::optional<std::string> muted = MuteText(server);
    ASSERT_TRUE(muted);
    EXPECT_NE(muted->find("yes"), std::string::npos) << *muted;

    EXPECT_EQ(ToggleDefaultSourceMute(server.server()), false);
    // Comparing the whole text with the first reading shows the second toggle restored the state
    // exactly.
    EXPECT_EQ(MuteText(server), before);
}

TEST(SourceMute, WithoutAMicrophoneOrAServerNothingChanges) {
    if (!test::PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    PulseServerOptions options;
    options.microphone = false;  // the default source is the sink's monitor
    PrivatePulseServer server(options);
    ASSERT_TRUE(server.running());
    const std::optional<std::string> before = MuteText(server);
    // A monitor as default source is not toggled: nullopt, and pactl's text is unchanged.
    EXPECT_EQ(ToggleDefaultSourceMute(server.server()), std::nullopt);
    EXPECT_EQ(MuteText(server), before);

    PulseServer nowhere;
    // Only the address is set, to a socket that does not exist in the server's runtime directory,
    // so the toggle fails to connect and also gives nullopt.
    nowhere.address = "unix:" + server.runtimeDir() + "/no-such-socket";
    EXPECT_EQ(ToggleDefaultSourceMute(nowhere), std::nullopt);
}

}  // namespace
}  // namespace vantric::platform
