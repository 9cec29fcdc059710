// A side that vanishes without closing its channel is ended by the other side's liveness
// check, idle or streaming; a side on a slow but working link is not.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

#include "liveness_peer.h"
#include "liveness_rig.h"
#include "tests/support/child_process.h"

VANTRIC_CHILD_ROLE(liveness_peer) { return vantric::channel::test::RunLivenessPeer(args); }

namespace vantric::channel::test {
namespace {

using namespace std::chrono_literals;

constexpr int kViewer = 0;
constexpr int kHost = 1;
// The lost callbacks are due within 15 s of the vanishing; the waits allow for a loaded
// machine on top (the benchmark measures the time itself).
constexpr auto kLostWait = 15s + 10s;
constexpr auto kOpenWait = 40s;

enum class Vanish { ViewerKilled, PacketsDropped, HostStopped };

struct LivenessCase {
    const char* name;
    Vanish vanish;
    bool streaming;
};

void PrintTo(const LivenessCase& c, std::ostream* out) { *out << c.name; }

class LivenessTest : public ::testing::TestWithParam<LivenessCase> {};

LivenessRig::Options RigOptions(bool ownNetwork, bool streaming) {
    LivenessRig::Options options;
    options.peerArguments = {"--child-role", "liveness_peer"};
    options.ownNetwork = ownNetwork;
    options.streaming = streaming;
    return options;
}

TEST_P(LivenessTest, TheSideLeftBehindRunsItsLostCallbacks) {
    const LivenessCase& c = GetParam();
    LivenessRig rig(RigOptions(c.vanish == Vanish::PacketsDropped, c.streaming));
    if (c.vanish == Vanish::PacketsDropped && !rig.NetworkReady())
        GTEST_SKIP() << "no network namespace of its own can be made here";
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitFor(kViewer, "open", kOpenWait));
    ASSERT_TRUE(rig.WaitFor(kHost, "open", kOpenWait));
    // Some traffic after the open, so that streaming rows vanish while data flows.
    std::this_thread::sleep_for(500ms);

    switch (c.vanish) {
        case Vanish::ViewerKilled:
            rig.Kill(kViewer);
            EXPECT_TRUE(rig.WaitFor(kHost, "lost", kLostWait));
            EXPECT_TRUE(rig.WaitFor(kHost, "closed", kLostWait));  // after the lost callbacks
            break;
        case Vanish::PacketsDropped:
            ASSERT_TRUE(rig.DropAllPackets());
            EXPECT_TRUE(rig.WaitFor(kHost, "lost", kLostWait));
            EXPECT_TRUE(rig.WaitFor(kViewer, "lost", kLostWait));
            break;
        case Vanish::HostStopped:
            rig.Stop(kHost);
            EXPECT_TRUE(rig.WaitFor(kViewer, "lost", kLostWait));
            EXPECT_TRUE(rig.WaitFor(kHost, "stopped", kLostWait));
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Vanishing, LivenessTest,
                         ::testing::Values(LivenessCase{"ViewerKilledWhileIdle", Vanish::ViewerKilled, false},
                                           LivenessCase{"ViewerKilledWhileStreaming", Vanish::ViewerKilled, true},
                                           LivenessCase{"PacketsDroppedWhileIdle", Vanish::PacketsDropped, false},
                                           LivenessCase{"PacketsDroppedWhileStreaming", Vanish::PacketsDropped, true},
                                           LivenessCase{"HostStoppedWhileIdle", Vanish::HostStopped, false},
                                           LivenessCase{"HostStoppedWhileStreaming", Vanish::HostStopped, true}),
                         [](const ::testing::TestParamInfo<LivenessCase>& info) {
                             return std::string(info.param.name);
                         });

struct AliveCase {
    const char* name;
    const char* shapedRate;  // null: the link is not shaped
    bool streaming;
};

void PrintTo(const AliveCase& c, std::ostream* out) { *out << c.name; }

class LivenessAliveTest : public ::testing::TestWithParam<AliveCase> {};

// Both sides answer for well over the silence limit, idle (heartbeats alone) or streaming
// through a slow bottleneck; neither ends its peer.
TEST_P(LivenessAliveTest, APeerThatStillAnswersIsNotEnded) {
    const AliveCase& c = GetParam();
    LivenessRig rig(RigOptions(c.shapedRate != nullptr, c.streaming));
    if (c.shapedRate) {
        if (!rig.NetworkReady()) GTEST_SKIP() << "no network namespace of its own can be made here";
        ASSERT_TRUE(rig.Shape(c.shapedRate));
    }
    ASSERT_TRUE(rig.Start());
    ASSERT_TRUE(rig.WaitFor(kViewer, "open", kOpenWait));
    ASSERT_TRUE(rig.WaitFor(kHost, "open", kOpenWait));
    EXPECT_FALSE(rig.WaitFor(kHost, "lost", 25s));
    EXPECT_FALSE(rig.Said(kViewer, "lost"));
}

INSTANTIATE_TEST_SUITE_P(Alive, LivenessAliveTest,
                         ::testing::Values(AliveCase{"Idle", nullptr, false},
                                           AliveCase{"StreamingThrough5Mbits", "5mbit", true}),
                         [](const ::testing::TestParamInfo<AliveCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantric::channel::test
