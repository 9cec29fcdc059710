// The viewer's end of one data-channel connection to a host: the signalling over the LAN
// (UDP to the host's phone port) or through the cloud's sync server (TLS websocket), the
// caller peer in libchannel.so, and a reader thread that hands every message of the peer to
// the session. The library is bound while at least one Client exists.
//
// Threads: ConnectClient runs on the session's signalling thread; the library's callbacks
// reach the Client on the library's threads under the client lock; the reader thread calls
// the message callback; the cloud websocket has its own I/O thread. Sends come from any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "app/viewer/host_records.h"
#include "app/viewer/lan_signalling.h"
#include "app/viewer/viewer_app.h"
#include "channel/channel.h"
#include "platform/net/socket_handle.h"
#include "platform/sync/event.h"

namespace vantric {
struct ChannelApi;
}

namespace vantric::viewer {

class CloudSignalling;
struct PeerInbox;

struct ClientOptions {
    uint16_t hostPort = 0;  // the host's phone port; 0: the configured one
    HelloTiming hello;
    std::string libraryFolder;  // where libchannel.so is; empty: the program's own folder
    std::string caFile;         // cloud: PEM file of trusted CAs instead of the system's (tests)
};

// (RtcPeer, state): kRtcPeerOpen once connected, kRtcPeerClosed when the peer is gone.
using PeerStateCallback = std::function<void(RtcPeer* peer, int state)>;
// (message type, the bytes after it, whether more messages wait behind it).
using PeerMessageCallback = std::function<void(uint8_t type, std::span<const uint8_t> payload, bool moreWaiting)>;

class Client {
public:
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Set by the owner right after creation, before the signalling starts.
    void SetCallbacks(PeerStateCallback onState, PeerMessageCallback onMessage);

    // True for a host of the newer kind: cloud, a client version that compares greater
    // than "7.5.8" byte by byte; LAN, a protocol version above 21.
    bool IsRecentPeer() const;
    uint64_t peerId() const { return peerId_.load(); }
    // Sends one message on the data channel; 0 when queued.
    int Send(std::span<const uint8_t> message) const;
    // Makes the signalling thread return: stop flag, socket shut down, websocket closed.
    void StopSignalling();

    // From the library's callbacks, under the client lock.
    void SendSignal(std::string_view text);
    void OnPeerState(RtcPeer* peer, int state);
    // From the connection-lost callback, under the client lock.
    void OnPeerLost();

private:
    friend Client* CreateClient(ViewerApp&, const LanHostRecord*, const CloudHostRecord*, ClientOptions);
    friend int ConnectClient(Client&);
    friend void DestroyClient(Client*);

    Client(ViewerApp& app, const LanHostRecord* lan, const CloudHostRecord* cloud, ClientOptions options);
    int ConnectLan();
    int ConnectCloud();
    void ApplyIceServers();
    uint64_t CreateCallerPeer(int cloud);
    void ReadPeer(std::shared_ptr<PeerInbox> inbox);
    void SendSessionHello();
    // Ends the peer and the reader thread; no callback reaches the owner afterwards.
    void Disconnect();

    ViewerApp& app_;
    const ClientOptions options_;
    const std::optional<LanHostRecord> lan_;
    const std::optional<CloudHostRecord> cloud_;
    const ChannelApi* api_ = nullptr;  // null while the library is not usable

    std::atomic<uint64_t> peerId_{0};
    std::atomic<uint32_t> stop_{0};  // SignallingStopFlag
    sockaddr_in host_{};
    std::mutex socketLock_;
    platform::SocketHandle socket_;
    std::unique_ptr<CloudSignalling> websocket_;

    PeerStateCallback onState_;
    PeerMessageCallback onMessage_;
    RtcPeer* rtcPeer_ = nullptr;
    platform::Event readerStop_{true, false};
    std::thread reader_;
};

// Makes a Client for exactly one of the two hosts and binds libchannel.so when no other
// Client exists. The Client is never null; without a usable library it cannot connect.
Client* CreateClient(ViewerApp& app, const LanHostRecord* lan, const CloudHostRecord* cloud,
                     ClientOptions options = {});
// Runs the signalling on the caller's thread. 0 when it ended normally (every cloud outcome
// included), -1 when the library is not usable, -2 when the LAN hello failed.
int ConnectClient(Client& client);
// Ends the peer, waits for the reader thread and frees the Client; the last one unbinds the
// library. Call it after the signalling thread has returned.
void DestroyClient(Client* client);

}  // namespace vantric::viewer
