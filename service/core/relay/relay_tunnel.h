// The one encrypted UDP tunnel from this host to a cloud relay server. It carries the
// data-channel library's signalling with viewers outside the LAN (relay peers, id
// 0xEEEEEEEE00000000 | u32) and keep-alives that tell whether the relay is reachable.
//
// Threads: Start makes the probe thread, which picks the server among the candidates and
// then starts the keep-alive and receive threads and ends. Send runs on any thread (the
// data-channel library's signalling callback). Stop joins all three. The link state and the
// time of the last keep-alive answer change under stateLock_; the socket is closed only by
// Start and Stop, under socketLock_ held exclusively, while senders hold it shared.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/peer/peer_protocol.h"
#include "platform/net/ipv4.h"
#include "platform/net/socket_handle.h"
#include "platform/sync/event.h"
#include "service/core/relay/relay_cipher.h"

namespace vantric::service {

enum class RelayLinkState : uint8_t { Stopped = 0, Searching = 1, Connected = 2 };

// What the tunnel takes from the rest of the service.
class RelayTunnelHost {
public:
    virtual ~RelayTunnelHost() = default;
    // The signed-in account's key, additional data and host id; nullopt without an account.
    virtual std::optional<RelayKeys> Keys() = 0;
    // The bAllowRemoteConnection setting.
    virtual bool RemoteConnectionsAllowed() = 0;
    // The service's phone-traffic switch: keep-alives go out only while it is on.
    virtual bool PhoneTrafficEnabled() = 0;
    // This PC's IPv4 address as stored (network order), carried in the probe.
    virtual uint32_t LocalIpv4() = 0;
    // RTCMessageFromPeer of the data-channel library.
    virtual void DeliverSignal(uint64_t peerId, std::string_view text) = 0;
    // Every change of the link state (AppMsg::RelayState and UiAppMsg::RelayState), called
    // under the tunnel's state lock: it must not call back into the tunnel.
    virtual void LinkStateChanged(RelayLinkState state) = 0;
};

struct RelayTunnelConfig {
    using Clock = std::chrono::steady_clock;
    std::string bindAddress = "0.0.0.0";
    uint16_t port = 27679;
    std::chrono::milliseconds probeWait{1000};
    std::chrono::milliseconds keepAliveInterval{10000};
    // Silence after which the link counts as searching again.
    std::chrono::milliseconds silenceLimit{30000};
    std::function<Clock::time_point()> now = [] { return Clock::now(); };

    // The relay port of the runtime configuration, the rest as above.
    static RelayTunnelConfig FromConfig();
};

// Results of Start.
struct RelayStart {
    enum : int { Started = 0, BindFailed = 1, AlreadyRunning = 2, NoServers = 3 };
};
// Results of Send besides the bytes sent.
struct RelaySend {
    enum : int { SealFailed = -1, TooLong = -2, SendFailed = -3 };
};

class RelayTunnel {
public:
    RelayTunnel(RelayTunnelHost& host, RelayTunnelConfig config);
    ~RelayTunnel();
    RelayTunnel(const RelayTunnel&) = delete;
    RelayTunnel& operator=(const RelayTunnel&) = delete;

    // RelayStart codes. While any thread of an earlier start still runs, nothing changes
    // and AlreadyRunning is returned.
    int Start(const std::vector<sockaddr_in>& servers);
    // Wakes and joins every thread, closes the socket; the state ends Stopped.
    void Stop();
    // One Data packet to the chosen server: the bytes sent, or a RelaySend code.
    int Send(std::span<const uint8_t> payload);

    RelayLinkState State() const;
    // The port the tunnel's socket is bound to; 0 while stopped.
    uint16_t BoundPort() const;

private:
    void ProbeThread();
    void KeepAliveThread();
    void ReceiveThread();
    // Picks the server: the only candidate, or the first candidate whose answer to the
    // probes authenticates. False when stopped or the probe could not be sealed.
    bool ChooseServer();
    void HandlePacket(const RelayMessage& message);
    int SendPacket(RelayPacketKind kind, std::span<const uint8_t> payload, const sockaddr_in& to);
    std::optional<sockaddr_in> ChosenServer() const;
    // The host hears of a change under stateLock_, so changes reach it in order.
    void SetLinkState(RelayLinkState state);
    void SetLinkStateLocked(RelayLinkState state);
    void JoinThreads();

    RelayTunnelHost& host_;
    const RelayTunnelConfig config_;

    std::mutex startLock_;  // Start and Stop
    std::atomic<bool> stop_{false};
    platform::Event stopEvent_{true, false};
    std::atomic<int> liveThreads_{0};
    std::thread probe_;
    std::thread keepAlive_;  // made by the probe thread before it ends
    std::thread receive_;

    mutable std::shared_mutex socketLock_;
    platform::SocketHandle socket_;

    mutable std::mutex serverLock_;
    std::vector<sockaddr_in> candidates_;
    std::optional<sockaddr_in> chosen_;

    mutable std::mutex stateLock_;
    RelayLinkState state_ = RelayLinkState::Stopped;
    RelayTunnelConfig::Clock::time_point lastKeepAlive_{};
};

// The id of a relay peer: the tag in the upper half, the tunnel's u32 id in the lower.
constexpr uint64_t RelayPeerId(uint32_t tunnelId) { return uint64_t{kRelayPeerIdTag} << 32 | tunnelId; }

}  // namespace vantric::service
