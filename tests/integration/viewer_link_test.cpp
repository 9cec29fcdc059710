// The viewer's link to the real QuorelService over LAN signalling on loopback: hello,
// data channel, the session hello it sends by itself, password sign-in, and the end of
// the peer when the link goes.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/viewer/client.h"
#include "base/runtime_config.h"
#include "common/peer/session_messages.h"
#include "tests/app/viewer/test_viewer_app.h"
#include "tests/support/running_service.h"
#include "tests/support/viewer/password_digest.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/xvfb_display.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr char kPassword[] = "link-pass";

// What the link hands its owner.
struct LinkEvents {
    // Guards states and messages, which the link's callbacks fill from their own threads while the
    // test waits on them.
    std::mutex mutex;
    // Notified after every push, so a waiting call rechecks its predicate each time something
    // arrives.
    std::condition_variable changed;
    // States are only appended, never removed, so WaitState also succeeds for a state reached
    // before the wait began.
    std::vector<int> states;
    std::deque<Bytes> messages;  // type byte first

    // Consumes the queue: every message up to and including the match is dropped. For example,
    // with [methods, status] queued, waiting for status pops both, and a later wait sees only
    // newer messages.
    bool WaitMessage(const Bytes& expected, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] {
            while (!messages.empty()) {
                const bool match = messages.front() == expected;
                messages.pop_front();
                if (match) return true;
            }
            return false;
        });
    }
    bool WaitState(int state, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout,
                                [&] { return std::find(states.begin(), states.end(), state) != states.end(); });
    }
};

TEST(ViewerLinkTest, ALanLinkConnectsSignsInWithThePasswordAndEndsThePeerWhenDestroyed) {
    ASSERT_FALSE(SharedXvfbDisplay().empty());
    RunningService service(LoopbackHostSetup(ConnectivityMode::NeedPassword, kPassword));
    ASSERT_TRUE(service.WaitUntilReady(30s));

    setenv("QUOREL_RTC_LOOPBACK", "1", 1);
    viewer::test::TestViewerApp app;
    // Gives the test app a fixed eight-byte reply to the client's GetClientHwid request.
    app.Answer(ServiceOp::GetClientHwid, {1, 2, 3, 4, 5, 6, 7, 8});
    viewer::LanHostRecord host;
    // htonl puts the loopback address in network byte order before it goes into the host record.
    host.ipv4 = htonl(INADDR_LOOPBACK);
    host.protocolVersion = 40;
    viewer::ClientOptions options;
    options.hostPort = service.phonePort();
    // The raw client stays valid until DestroyClient below.
    viewer::Client* client = viewer::CreateClient(app, &host, nullptr, options);
    LinkEvents events;
    // Callbacks are set before ConnectClient runs, so no state change or message from the
    // connection is missed.
    client->SetCallbacks(
        [&](RtcPeer*, int state) {
            std::lock_guard guard(events.mutex);
            events.states.push_back(state);
            events.changed.notify_all();
        },
        [&](uint8_t type, std::span<const uint8_t> payload, bool) {
            Bytes message{type};
            message.insert(message.end(), payload.begin(), payload.end());
            std::lock_guard guard(events.mutex);
            events.messages.push_back(std::move(message));
            events.changed.notify_all();
        });
    // Starts non-zero, so a zero read after the join can only come from ConnectClient.
    std::atomic<int> result{1};
    std::atomic<bool> returned{false};
    // ConnectClient blocks for the LAN exchange, so it runs on its own thread while this one waits
    // for the open state.
    std::thread signalling([&] {
        result = viewer::ConnectClient(*client);
        returned = true;
    });

    EXPECT_TRUE(events.WaitState(kRtcPeerOpen, 40s)) << "the data channel did not open";
    // Checked only after the channel opened: the exchange is expected to return once the peer is
    // connected.
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }, 5s))
        << "the LAN exchange did not end when the peer connected";
    // Joined before result is read, so the thread's write is finished.
    signalling.join();
    EXPECT_EQ(result.load(), 0);

    // The link said hello itself: the host offers the password.
    EXPECT_TRUE(events.WaitMessage(BuildSignInMethods(false), 10s));
    // Sent only after the host offered sign-in methods, as its answer to that offer.
    client->Send(BuildPassword(PasswordDigest(kPassword)));
    EXPECT_TRUE(events.WaitMessage(BuildSignInStatus(SignInStatus::Accepted), 10s));

    // An empty string when the request fails, which the later search for "id" also reads as no
    // peers.
    const auto peersInfo = [&service] {
        const std::optional<Bytes> peers = service.Request(static_cast<uint16_t>(ServiceOp::GetPeersInfo));
        return peers ? std::string(peers->begin(), peers->end()) : std::string();
    };
    EXPECT_NE(peersInfo().find("\"viewer pc\""), std::string::npos) << "the host knows the viewer by its name";

    // Destroying the client ends the link; the host must then drop the peer.
    viewer::DestroyClient(client);
    // The host lets the peer go: its list of peers empties.
    EXPECT_TRUE(WaitUntil([&] { return peersInfo().find("\"id\"") == std::string::npos; }, 10s))
        << "the host still lists the viewer's peer";
}

}  // namespace
}  // namespace vantric::test
