// Viewers that vanish and a service that stops, end to end: a viewer killed while it hears
// the host's sound lets the next viewer have the sound, and the service's stop closes the
// channels of its viewers.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "common/peer/host_replies.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/peer_requests.h"
#include "tests/integration/sound_host.h"
#include "tests/support/child_process.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

constexpr char kPassword[] = "vanishing-viewer";
// A vanished peer is ended within 15 s; the waits allow for a loaded machine on top.
constexpr auto kLostWait = 15s + 10s;

Bytes AudioRequest(PeerAudioMsg message) {
    return BuildPeerMessage(static_cast<uint8_t>(PeerMsg::Audio), static_cast<uint8_t>(message), {});
}

// Asks for the host's sound in Opus; true when the host started it for this viewer.
bool StartSound(LanViewer& viewer) {
    if (!viewer.Send(AudioRequest(PeerAudioMsg::GetLoopbackFormat))) return false;
    if (!viewer.Send(AudioRequest(PeerAudioMsg::StartLoopbackOpus))) return false;
    const Bytes started = BuildAudioReply(AudioReply::LoopbackStarted);
    const Bytes busy = BuildAudioReply(AudioReply::LoopbackNotStarted);
    for (const auto deadline = ViewerClock::now() + 10s; ViewerClock::now() < deadline;) {
        const std::optional<Bytes> message = viewer.NextMessage(1s);
        if (message == started) return true;
        if (message == busy) return false;
    }
    return false;
}

// The viewer that vanishes: signs in, starts the host's sound, says so in the file named by
// args[2] and waits to be killed. args: the phone port, the password.
VANTRIC_CHILD_ROLE(sound_viewer) {
    if (args.size() != 3) return 2;
    LanViewer viewer(static_cast<uint16_t>(std::stoi(args[0])));
    if (!viewer.SignIn(u"vanishing viewer", kPassword) || !StartSound(viewer)) return 3;
    std::ofstream(args[2]) << "started\n";
    for (;;) std::this_thread::sleep_for(1s);
}

bool WaitForFile(const std::string& path, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return std::filesystem::exists(path); }, timeout);
}

TEST(VanishedViewerTest, AKilledViewersSoundGoesToTheNextViewer) {
    if (!PulseAudioInstalled()) GTEST_SKIP() << "pulseaudio is not installed";
    UsePrivateRuntimeDir();
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    SoundHost host(kPassword);
    ASSERT_TRUE(host.ready());
    RunningService& service = host.service();

    TempDir dir;
    const std::string startedFile = dir.path() + "/started";
    ChildProcess first("sound_viewer", {std::to_string(service.phonePort()), kPassword, startedFile});
    ASSERT_TRUE(WaitForFile(startedFile, 60s)) << "the first viewer did not get the sound";
    first.Kill(SIGKILL);
    first.Wait();

    // Busy while the host still holds the killed viewer's peer; started once its lost
    // callbacks have run.
    LanViewer next(service.phonePort());
    ASSERT_TRUE(next.SignIn(u"next viewer", kPassword));
    bool started = false;
    for (const auto deadline = ViewerClock::now() + kLostWait; !started && ViewerClock::now() < deadline;) {
        started = StartSound(next);
        if (!started) std::this_thread::sleep_for(1s);
    }
    EXPECT_TRUE(started) << "the killed viewer still holds the host's sound";
}

// The viewer learns of the stop from its channel closing, before its own liveness check
// (ten seconds of silence) could tell it.
TEST(VanishedViewerTest, TheServicesStopClosesTheChannelsOfItsViewers) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    RunningService service(LoopbackHostSetup(ConnectivityMode::NeedPassword, kPassword));
    ASSERT_TRUE(service.WaitUntilReady(30s));
    LanViewer viewer(service.phonePort());
    ASSERT_TRUE(viewer.SignIn(u"watching viewer", kPassword));

    service.Signal(SIGTERM);
    ASSERT_TRUE(WaitProcessEnded(service.pid(), 30s)) << "the service did not stop";
    EXPECT_TRUE(WaitUntil([&] { return viewer.closed(); }, 5s))
        << "the viewer's channel did not close with the service's stop";
}

}  // namespace
}  // namespace vantric::test
