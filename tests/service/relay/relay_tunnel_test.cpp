/*
 * Tests RelayTunnel against FakeRelayServer instances on loopback addresses. RecordingHost plays
 * the tunnel's host: it supplies keys and switches, and records delivered signals and link states
 * under a mutex, while a condition variable lets the test thread wait for those callbacks. The
 * fixture gives each tunnel short probe and keep-alive intervals and a fake clock that the test
 * moves forward by hand. Most tests first go through Connect, which starts the tunnel, answers one
 * keep-alive and waits for Connected, and then check packet format, peer handling, limits or
 * lifecycle.
 */
#include "service/core/relay/relay_tunnel.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/net/ipv4.h"
#include "tests/service/relay/fake_relay_server.h"

namespace vantric::service {
namespace {

using namespace std::chrono_literals;
using test::FakeRelayServer;
using test::HostPacket;

// Ten seconds is an upper bound for each wait. A passing test returns as soon as the awaited event
// happens.
constexpr int kWaitMs = 10000;
constexpr uint16_t kKeepAlive = 0;
constexpr uint16_t kData = 2;

RelayKeys TestKeys() {
    RelayKeys keys;
    for (size_t i = 0; i < keys.key.size(); ++i) keys.key[i] = static_cast<uint8_t>(0xA0 + i);
    keys.aad = {'q', 'r', 'l', 'a', 'a', 'd'};
    // Each packet the tunnel sends must carry this id, as the first test checks.
    keys.hostId = 0x81020304;
    return keys;
}

std::vector<uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// The tunnel calls these overrides, and the test reads their results through the Wait and accessor
// methods. Each of these accesses holds lock_.
class RecordingHost : public RelayTunnelHost {
public:
    std::optional<RelayKeys> Keys() override {
        std::lock_guard guard(lock_);
        return keys_;
    }
    bool RemoteConnectionsAllowed() override { return allowRemote.load(); }
    bool PhoneTrafficEnabled() override { return phoneTraffic.load(); }
    uint32_t LocalIpv4() override { return localIpv4; }
    void DeliverSignal(uint64_t peerId, std::string_view text) override {
        std::lock_guard guard(lock_);
        signals_.emplace_back(peerId, std::string(text));
        changed_.notify_all();
    }
    void LinkStateChanged(RelayLinkState state) override {
        std::lock_guard guard(lock_);
        states_.push_back(state);
        changed_.notify_all();
    }

    void SetKeys(std::optional<RelayKeys> keys) {
        std::lock_guard guard(lock_);
        keys_ = keys;
    }
    // Only the latest state is compared, so the wait returns true as soon as the most recent
    // callback reported the given state.
    bool WaitForState(RelayLinkState state) {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, std::chrono::milliseconds(kWaitMs),
                                 [&] { return !states_.empty() && states_.back() == state; });
    }
    // Signals are taken in arrival order, so consecutive calls return them one by one.
    std::optional<std::pair<uint64_t, std::string>> WaitForSignal() {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, std::chrono::milliseconds(kWaitMs), [&] { return !signals_.empty(); }))
            return std::nullopt;
        auto signal = signals_.front();
        signals_.erase(signals_.begin());
        return signal;
    }
    std::vector<RelayLinkState> States() {
        std::lock_guard guard(lock_);
        return states_;
    }
    size_t SignalCount() {
        std::lock_guard guard(lock_);
        return signals_.size();
    }

    std::atomic<bool> allowRemote{true};
    std::atomic<bool> phoneTraffic{true};
    // Stored in network byte order, which is why the probe payload begins 192, 168, 1, 23.
    uint32_t localIpv4 = htonl(0xC0A80117);  // 192.168.1.23

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::optional<RelayKeys> keys_ = TestKeys();
    std::vector<std::pair<uint64_t, std::string>> signals_;
    std::vector<RelayLinkState> states_;
};

class RelayTunnelTest : public testing::Test {
protected:
    RelayTunnelConfig Config() {
        RelayTunnelConfig config;
        config.bindAddress = "127.0.0.1";
        // Port 0 lets the tunnel bind any free port, which TunnelAddress then reads back through
        // BoundPort.
        config.port = 0;
        config.probeWait = 200ms;
        config.keepAliveInterval = 50ms;
        // The tunnel reads time only through this hook, so silence timeouts follow clockMs rather
        // than the wall clock.
        config.now = [this] { return RelayTunnelConfig::Clock::time_point(clockMs.load() * 1ms); };
        return config;
    }
    sockaddr_in TunnelAddress(const RelayTunnel& tunnel) {
        sockaddr_in address{};
        platform::MakeIpv4Address("127.0.0.1", tunnel.BoundPort(), address);
        return address;
    }
    // Starts with one server and waits until it answered a keep-alive.
    void Connect(RelayTunnel& tunnel, FakeRelayServer& server) {
        ASSERT_EQ(tunnel.Start({server.address()}), RelayStart::Started);
        ASSERT_TRUE(server.ReceiveKind(kKeepAlive, kWaitMs));
        server.SendTo(TunnelAddress(tunnel), kKeepAlive, {});
        ASSERT_TRUE(host.WaitForState(RelayLinkState::Connected));
    }

    std::atomic<int64_t> clockMs{1'000'000};
    RecordingHost host;
};

TEST_F(RelayTunnelTest, PacketsCarryHostIdKindAndPayloadUnderFreshIvs) {
    FakeRelayServer server("127.0.0.1", TestKeys());
    RelayTunnel tunnel(host, Config());
    ASSERT_EQ(tunnel.Start({server.address()}), RelayStart::Started);

    // One candidate: no probe, the first packet is the keep-alive with the version.
    std::optional<HostPacket> keepAlive = server.Receive(kWaitMs);
    ASSERT_TRUE(keepAlive);
    EXPECT_EQ(keepAlive->hostId, 0x81020304u);
    EXPECT_EQ(keepAlive->kind, kKeepAlive);
    // The version 40 as a big-endian 16-bit value.
    EXPECT_EQ(keepAlive->payload, (std::vector<uint8_t>{0, 40}));
    // 32-byte header, 2-byte kind and a 2-byte version payload make 36 bytes.
    EXPECT_EQ(keepAlive->raw.size(), 32u + 2 + 2);

    const std::vector<uint8_t> text = Bytes("offer text");
    // Send returns the bytes put on the wire: 32 + 2 + 10 = 44 for "offer text".
    EXPECT_EQ(tunnel.Send(text), static_cast<int>(32 + 2 + text.size()));
    EXPECT_EQ(tunnel.Send(text), static_cast<int>(32 + 2 + text.size()));
    std::optional<HostPacket> first = server.ReceiveKind(kData, kWaitMs);
    std::optional<HostPacket> second = server.ReceiveKind(kData, kWaitMs);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->payload, text);
    // Both packets carry the same plaintext, so different IVs show that each packet gets a fresh
    // IV.
    EXPECT_NE(std::vector<uint8_t>(first->raw.begin(), first->raw.begin() + 12),
              std::vector<uint8_t>(second->raw.begin(), second->raw.begin() + 12));
    EXPECT_EQ(server.rejected(), 0);
}

TEST_F(RelayTunnelTest, ProbesEveryCandidateAndTakesTheFirstAuthenticAnswerOfACandidate) {
    const RelayKeys keys = TestKeys();
    std::vector<std::unique_ptr<FakeRelayServer>> servers;
    for (const char* ip : {"127.0.0.1", "127.0.0.2", "127.0.0.3"})
        servers.push_back(std::make_unique<FakeRelayServer>(ip, keys));
    FakeRelayServer stranger("127.0.0.9", keys);
    RelayTunnel tunnel(host, Config());
    ASSERT_EQ(tunnel.Start({servers[0]->address(), servers[1]->address(), servers[2]->address()}), RelayStart::Started);
    // With more than one candidate the tunnel starts in Searching and probes before choosing a
    // server.
    EXPECT_TRUE(host.WaitForState(RelayLinkState::Searching));

    // Probes reach all three, again each round while nobody answers.
    for (int round = 0; round < 2; ++round) {
        for (auto& server : servers) {
            std::optional<HostPacket> probe = server->Receive(kWaitMs);
            ASSERT_TRUE(probe);
            EXPECT_EQ(probe->kind, kKeepAlive);
            // Probe payload: 4-byte local IPv4, 2-byte big-endian bound port, 2-byte version 40.
            ASSERT_EQ(probe->payload.size(), 8u);
            EXPECT_EQ(std::vector<uint8_t>(probe->payload.begin(), probe->payload.begin() + 4),
                      (std::vector<uint8_t>{192, 168, 1, 23}));
            EXPECT_EQ(probe->payload[4] << 8 | probe->payload[5], tunnel.BoundPort());
            EXPECT_EQ(probe->payload[6] << 8 | probe->payload[7], 40);
        }
    }
    // A stranger with the key and a candidate with a broken tag are not taken: they reach the
    // tunnel before the third candidate's answer, which is the one the data then goes to.
    stranger.SendTo(TunnelAddress(tunnel), kKeepAlive, {});
    // tamper=true flips a tag bit, so this answer from a real candidate must fail authentication.
    servers[0]->SendTo(TunnelAddress(tunnel), kKeepAlive, {}, true);
    servers[2]->SendTo(TunnelAddress(tunnel), kKeepAlive, {});
    ASSERT_TRUE(host.WaitForState(RelayLinkState::Connected));
    // The exact list shows that neither the stranger's nor the tampered answer produced any state
    // change.
    EXPECT_EQ(host.States(), (std::vector<RelayLinkState>{RelayLinkState::Searching, RelayLinkState::Connected}));
    const std::vector<uint8_t> text = Bytes("answer");
    ASSERT_GT(tunnel.Send(text), 0);
    std::optional<HostPacket> data = servers[2]->ReceiveKind(kData, kWaitMs);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->payload, text);
}

TEST_F(RelayTunnelTest, DataReachesTheLibraryAsARelayPeer) {
    FakeRelayServer server("127.0.0.1", TestKeys());
    RelayTunnel tunnel(host, Config());
    Connect(tunnel, server);

    const std::vector<uint8_t> data = {0x80, 0x00, 0x00, 0x01, '{', '}'};
    server.SendTo(TunnelAddress(tunnel), kData, data);
    std::optional<std::pair<uint64_t, std::string>> signal = host.WaitForSignal();
    ASSERT_TRUE(signal);
    // The big-endian id 0x80000001 from the first four payload bytes ends up in the low 32 bits of
    // the peer id, and the upper 32 bits are 0xEEEEEEEE. The remaining bytes become the signal
    // text.
    EXPECT_EQ(signal->first, 0xEEEEEEEE80000001ull);
    EXPECT_EQ(signal->second, "{}");
}

TEST_F(RelayTunnelTest, DataWhileRemoteConnectionsAreOffIsRefusedWithItsId) {
    FakeRelayServer server("127.0.0.1", TestKeys());
    RelayTunnel tunnel(host, Config());
    Connect(tunnel, server);
    host.allowRemote = false;

    server.SendTo(TunnelAddress(tunnel), kData, std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x07, 'x'});
    std::optional<HostPacket> refusal = server.ReceiveKind(kData, kWaitMs);
    ASSERT_TRUE(refusal);
    // The refusal repeats the sender's 4-byte id and adds one status byte, 5.
    EXPECT_EQ(refusal->payload, (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0x07, 5}));
    EXPECT_EQ(host.SignalCount(), 0u);
}

TEST_F(RelayTunnelTest, PacketsThatAreNotFromTheServerOrNotAuthenticAreDropped) {
    const RelayKeys keys = TestKeys();
    RelayKeys otherKeys = keys;
    otherKeys.key[0] ^= 0xFF;
    FakeRelayServer server("127.0.0.1", keys);
    FakeRelayServer stranger("127.0.0.9", keys);
    // This sender shares the server's IP but is bound to its own port and uses a key whose first
    // byte differs.
    FakeRelayServer wrongKey("127.0.0.1", otherKeys);
    RelayTunnel tunnel(host, Config());
    Connect(tunnel, server);
    const sockaddr_in to = TunnelAddress(tunnel);
    const std::vector<uint8_t> signal = {0, 0, 0, 9, 's'};

    stranger.SendTo(to, kData, signal);
    server.SendTo(to, kData, signal, /*tamper=*/true);
    wrongKey.SendTo(to, kData, signal);
    server.SendTo(to, kData, std::vector<uint8_t>{0, 0, 9});  // shorter than an id
    server.SendRaw(to, std::vector<uint8_t>(29, 0));          // shorter than a kind
    server.SendTo(to, 1, signal);                             // unknown kind
    server.SendTo(to, kData, std::vector<uint8_t>{0, 0, 0, 1, 'k'});

    // The valid packet is sent last. Any earlier packet that got through would be delivered first
    // and fail the id check, and the count of zero shows nothing else is queued.
    std::optional<std::pair<uint64_t, std::string>> delivered = host.WaitForSignal();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->first, RelayPeerId(1));
    EXPECT_EQ(delivered->second, "k");
    EXPECT_EQ(host.SignalCount(), 0u);
}

TEST_F(RelayTunnelTest, SendRefusesPayloadsAboveTheLimitAndWithoutAnAccount) {
    FakeRelayServer server("127.0.0.1", TestKeys());
    RelayTunnel tunnel(host, Config());
    Connect(tunnel, server);

    // 1490 is the largest accepted payload, giving a 1524-byte packet. One byte more is refused
    // before anything is sent.
    EXPECT_EQ(tunnel.Send(std::vector<uint8_t>(1490, 'a')), 32 + 2 + 1490);
    EXPECT_EQ(tunnel.Send(std::vector<uint8_t>(1491, 'a')), RelaySend::TooLong);
    std::optional<HostPacket> largest = server.ReceiveKind(kData, kWaitMs);
    ASSERT_TRUE(largest);
    EXPECT_EQ(largest->payload.size(), 1490u);

    host.SetKeys(std::nullopt);
    // With no keys from the host, Send fails at sealing even though the link is Connected.
    EXPECT_EQ(tunnel.Send(Bytes("x")), RelaySend::SealFailed);
}

TEST_F(RelayTunnelTest, SilenceTurnsTheLinkBackToSearching) {
    FakeRelayServer server("127.0.0.1", TestKeys());
    RelayTunnel tunnel(host, Config());
    Connect(tunnel, server);

    // 29 s of fake-clock silence is not enough to drop the link, as the Connected check below
    // shows.
    clockMs += 29'000;
    // Keep-alives sent from now on (the server's queue emptied): the tunnel looks at the
    // silence between one keep-alive and the next.
    while (server.Receive(1)) {
    }
    // Two fresh keep-alives show that the tunnel has looked at the silence at least once since the
    // clock moved.
    ASSERT_TRUE(server.ReceiveKind(kKeepAlive, kWaitMs));
    ASSERT_TRUE(server.ReceiveKind(kKeepAlive, kWaitMs));
    EXPECT_EQ(tunnel.State(), RelayLinkState::Connected);
    // 31 s in total passes the limit, so the next keep-alive round turns the link back to
    // Searching.
    clockMs += 2'000;
    EXPECT_TRUE(host.WaitForState(RelayLinkState::Searching));
}

TEST_F(RelayTunnelTest, NoKeepAlivesWhilePhoneTrafficIsOff) {
    host.phoneTraffic = false;
    FakeRelayServer server("127.0.0.1", TestKeys());
    RelayTunnel tunnel(host, Config());
    ASSERT_EQ(tunnel.Start({server.address()}), RelayStart::Started);
    EXPECT_FALSE(server.Receive(500));  // about ten intervals

    host.phoneTraffic = true;
    // Turning phone traffic back on resumes keep-alives without a restart.
    EXPECT_TRUE(server.ReceiveKind(kKeepAlive, kWaitMs));
}

TEST_F(RelayTunnelTest, StartWhileRunningChangesNothingAndStopEndsStopped) {
    FakeRelayServer server("127.0.0.1", TestKeys());
    FakeRelayServer other("127.0.0.2", TestKeys());
    RelayTunnel tunnel(host, Config());
    Connect(tunnel, server);
    const uint16_t port = tunnel.BoundPort();

    // A second Start is refused and leaves the port, the state and the server list unchanged.
    EXPECT_EQ(tunnel.Start({other.address()}), RelayStart::AlreadyRunning);
    EXPECT_EQ(tunnel.BoundPort(), port);
    EXPECT_EQ(tunnel.State(), RelayLinkState::Connected);
    ASSERT_GT(tunnel.Send(Bytes("still here")), 0);
    EXPECT_TRUE(server.ReceiveKind(kData, kWaitMs));
    // 300 ms is six keep-alive intervals, enough for a stray packet to reach the other server if
    // the list had changed.
    EXPECT_FALSE(other.Receive(300));

    tunnel.Stop();
    EXPECT_EQ(tunnel.State(), RelayLinkState::Stopped);
    EXPECT_EQ(host.States().back(), RelayLinkState::Stopped);
    // After Stop the socket is gone, so BoundPort reports 0.
    EXPECT_EQ(tunnel.BoundPort(), 0);

    // Started again, it serves the new list.
    ASSERT_EQ(tunnel.Start({other.address()}), RelayStart::Started);
    EXPECT_TRUE(other.ReceiveKind(kKeepAlive, kWaitMs));
    tunnel.Stop();
}

TEST_F(RelayTunnelTest, StartResults) {
    RelayTunnel tunnel(host, Config());
    EXPECT_EQ(tunnel.Start({}), RelayStart::NoServers);
    EXPECT_EQ(tunnel.State(), RelayLinkState::Stopped);

    FakeRelayServer occupant("127.0.0.1", TestKeys());
    RelayTunnelConfig config = Config();
    config.port = ntohs(occupant.address().sin_port);
    RelayTunnel clash(host, config);
    EXPECT_EQ(clash.Start({occupant.address()}), RelayStart::BindFailed);
}

TEST_F(RelayTunnelTest, StopWhileProbingJoinsTheProbe) {
    FakeRelayServer a("127.0.0.1", TestKeys());
    FakeRelayServer b("127.0.0.2", TestKeys());
    RelayTunnel tunnel(host, Config());
    ASSERT_EQ(tunnel.Start({a.address(), b.address()}), RelayStart::Started);
    ASSERT_TRUE(a.Receive(kWaitMs));
    // Stop is called while the two-candidate probe is running. A successful Start right after
    // shows that Stop left the tunnel fully stopped.
    tunnel.Stop();
    EXPECT_EQ(tunnel.State(), RelayLinkState::Stopped);
    EXPECT_EQ(tunnel.Start({a.address()}), RelayStart::Started);
}

TEST_F(RelayTunnelTest, ConcurrentSendsAllArriveIntact) {
    FakeRelayServer server("127.0.0.1", TestKeys());
    RelayTunnelConfig config = Config();
    // A 5 ms interval mixes many keep-alives in with the data, and ReceiveKind skips them.
    config.keepAliveInterval = 5ms;
    RelayTunnel tunnel(host, config);
    ASSERT_EQ(tunnel.Start({server.address()}), RelayStart::Started);
    ASSERT_TRUE(server.ReceiveKind(kKeepAlive, kWaitMs));

    constexpr int kThreads = 4;
    constexpr int kSends = 50;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&tunnel, t] {
            for (int i = 0; i < kSends; ++i) {
                // Each payload {t, i} is unique, so the set counts every distinct packet that
                // arrives.
                const std::vector<uint8_t> payload = {static_cast<uint8_t>(t), static_cast<uint8_t>(i)};
                EXPECT_GT(tunnel.Send(payload), 0);
            }
        });
    }
    for (std::thread& sender : senders) sender.join();

    std::set<std::vector<uint8_t>> received;
    // Waits for all 200 payloads. A duplicate does not raise the count, and a missing packet ends
    // the test with a timeout.
    while (received.size() < kThreads * kSends) {
        std::optional<HostPacket> packet = server.ReceiveKind(kData, kWaitMs);
        ASSERT_TRUE(packet);
        received.insert(packet->payload);
    }
    // Zero rejections means no send from another thread corrupted a packet.
    EXPECT_EQ(server.rejected(), 0);
}

}  // namespace
}  // namespace vantric::service
