// Many LAN viewers at one real QuorelService: viewers on one machine, started together, each
// get a session of their own; viewers that connect and never sign in neither lock out a
// viewer that does nor wait for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/utf16.h"
#include "common/peer/peer_protocol.h"
#include "common/peer/session_messages.h"
#include "tests/support/private_runtime_dir.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/lan_viewer.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

constexpr char kPassword[] = "crowd-pass";
// How many peers the host's library takes at once.
constexpr size_t kLibraryPeers = 16;
// The host's bounds on peers that have not signed in.
constexpr size_t kMaxWaiting = 8;
constexpr size_t kMaxWaitingPerAddress = 4;

// 127.0.0.n, host order.
uint32_t Loopback(uint32_t n) { return 0x7F000000u | n; }

// A viewer that connects, says hello and is offered the password, then sends nothing more.
bool Waits(LanViewer& viewer) {
    return viewer.ready() && viewer.SayHello(5s) && viewer.Connect(40s) &&
           viewer.Send(BuildHello(static_cast<uint8_t>(PeerAccess::Full), u"waiting viewer")) &&
           viewer.WaitMessage(BuildSignInMethods(false), 10s);
}

bool WaitClosed(LanViewer& viewer, std::chrono::milliseconds timeout) {
    return WaitUntil([&] { return viewer.closed(); }, timeout);
}

class ViewerCrowdTest : public ::testing::Test {
protected:
    void Start(std::map<std::string, std::string> environment = {}) {
        UsePrivateRuntimeDir();
        ASSERT_FALSE(SharedXvfbDisplay().empty());
        ServiceSetup setup = LoopbackHostSetup(ConnectivityMode::NeedPassword, kPassword);
        setup.environment.merge(environment);
        service_ = std::make_unique<RunningService>(std::move(setup));
        ASSERT_TRUE(service_->WaitUntilReady(30s));
    }

    std::unique_ptr<RunningService> service_;
};

// Viewers started at once on one machine share its address and client id; each signals from
// a port of its own and signs in on a data channel of its own.
TEST_F(ViewerCrowdTest, ViewersStartedTogetherOnOneMachineEachGetTheirOwnSession) {
    Start();
    constexpr uint64_t kClientId = 0x5B00000000000042ull;
    std::vector<std::unique_ptr<LanViewer>> viewers;
    for (size_t i = 0; i < kMaxWaitingPerAddress; ++i)
        viewers.push_back(std::make_unique<LanViewer>(service_->phonePort(), LanViewerOptions{.clientId = kClientId}));
    std::vector<char> signedIn(viewers.size(), 0);
    std::vector<std::thread> starts;
    for (size_t i = 0; i < viewers.size(); ++i)
        starts.emplace_back(
            [&, i] { signedIn[i] = viewers[i]->SignIn(u"viewer " + Utf8ToUtf16(std::to_string(i)), kPassword); });
    for (std::thread& start : starts) start.join();
    for (size_t i = 0; i < viewers.size(); ++i) {
        EXPECT_TRUE(signedIn[i]) << "viewer " << i;
        EXPECT_FALSE(viewers[i]->closed()) << "viewer " << i;
    }
}

// Sixteen viewers from sixteen addresses that never sign in would fill the library: each past
// the bound on waiting peers ends the longest waiting one, and a viewer with the password
// then signs in.
TEST_F(ViewerCrowdTest, ViewersThatNeverSignInLeaveRoomForOneThatDoes) {
    Start();
    std::vector<std::unique_ptr<LanViewer>> waiting;
    for (uint32_t i = 0; i < kLibraryPeers; ++i) {
        waiting.push_back(
            std::make_unique<LanViewer>(service_->phonePort(), LanViewerOptions{.address = Loopback(10 + i)}));
        ASSERT_TRUE(Waits(*waiting.back())) << "waiting viewer " << i;
    }
    LanViewer newcomer(service_->phonePort(), {.address = Loopback(40)});
    EXPECT_TRUE(newcomer.SignIn(u"newcomer", kPassword));
    // The first ones made room: the rest, one less than the bound, wait on with the newcomer.
    for (size_t i = 0; i < waiting.size(); ++i) {
        const bool ended = i <= kLibraryPeers - kMaxWaiting;
        if (ended) {
            EXPECT_TRUE(WaitClosed(*waiting[i], 10s)) << "waiting viewer " << i;
        } else {
            EXPECT_FALSE(waiting[i]->closed()) << "waiting viewer " << i;
        }
    }
}

// One address holds only so many waiting viewers: the next one from there ends its longest
// waiting one, and viewers of other addresses are left alone.
TEST_F(ViewerCrowdTest, OneAddressHoldsOnlySoManyWaitingViewers) {
    Start();
    LanViewer elsewhere(service_->phonePort(), {.address = Loopback(60)});
    ASSERT_TRUE(Waits(elsewhere));
    std::vector<std::unique_ptr<LanViewer>> crowd;
    for (size_t i = 0; i <= kMaxWaitingPerAddress; ++i) {
        crowd.push_back(std::make_unique<LanViewer>(service_->phonePort(), LanViewerOptions{.address = Loopback(61)}));
        ASSERT_TRUE(Waits(*crowd.back())) << "viewer " << i;
    }
    EXPECT_TRUE(WaitClosed(*crowd.front(), 10s));
    for (size_t i = 1; i < crowd.size(); ++i) EXPECT_FALSE(crowd[i]->closed()) << "viewer " << i;
    EXPECT_FALSE(elsewhere.closed());
}

// A viewer that has not signed in within the host's limit is ended, whether silent or talking
// without signing in; one that signed in stays, though its limit ran out before the others'.
TEST_F(ViewerCrowdTest, AViewerThatDoesNotSignInInTimeIsEnded) {
    // The limit counts from when the host makes the peer, before its channel opens: it must
    // hold a whole connection, which on a loaded machine or under a sanitizer has taken
    // several seconds (making the offer alone has taken seven).
    Start({{"QUOREL_PEER_SIGN_IN_LIMIT_MS", "15000"}});
    LanViewer signedIn(service_->phonePort(), {.address = Loopback(70)});
    ASSERT_TRUE(signedIn.SignIn(u"signed in", kPassword));
    LanViewer silent(service_->phonePort(), {.address = Loopback(71)});
    ASSERT_TRUE(Waits(silent));
    LanViewer talking(service_->phonePort(), {.address = Loopback(72)});
    ASSERT_TRUE(Waits(talking));
    // A message of no category the host serves, again and again, keeps the talking one's
    // messages coming while its time runs out.
    const Bytes chatter = {0xEE, 0x00};
    bool talkingClosed = false;
    for (int sent = 0; sent < 3000 && !talkingClosed; ++sent) {
        talking.Send(chatter);
        talkingClosed = WaitClosed(talking, 10ms);
    }
    EXPECT_TRUE(talkingClosed) << "a viewer that keeps talking outstayed its time to sign in";
    EXPECT_TRUE(WaitClosed(silent, 30s));
    EXPECT_FALSE(signedIn.closed());
}

}  // namespace
}  // namespace vantric::test
