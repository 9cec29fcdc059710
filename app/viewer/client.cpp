/*
 * Runs one viewer link. The constructor keeps the host record and, for LAN, opens a UDP socket.
 * CreateClient registers the Client and binds the library. ConnectClient runs the LAN hello and
 * signal loop or starts the cloud websocket. The library's callbacks then relay signals through
 * SendSignal and report the opened peer through OnPeerState, which starts the reader thread.
 * DestroyClient stops the signalling, removes the Client from the registry and deletes it, which
 * disconnects the peer and joins the reader. The library is then unbound after the client lock is
 * released.
 */
#include "app/viewer/client.h"

#include <cstring>

#include "app/viewer/client_registry.h"
#include "app/viewer/cloud_signalling.h"
#include "app/viewer/peer_inbox.h"
#include "base/log.h"
#include "base/runtime_config.h"
#include "base/utf16.h"
#include "common/peer/discovery_messages.h"
#include "common/peer/session_messages.h"
#include "libs/channel/binding/channel_binding.h"
#include "platform/net/ipv4.h"
#include "platform/sync/named_thread.h"
#include "platform/sync/wait_any.h"

namespace vantric::viewer {
namespace {

constexpr const char* kLog = "viewer link";
// Upper bound on the size of the ICE-server reply asked of the service.
constexpr uint32_t kServiceReplyCapacity = 102400;
constexpr uint32_t kNewestOldLanProtocol = 21;
constexpr std::string_view kNewestOldCloudVersion = "7.5.8";

}  // namespace

// When both records are given, only the LAN one is kept.
Client::Client(ViewerApp& app, const LanHostRecord* lan, const CloudHostRecord* cloud, ClientOptions options)
    : app_(app),
      options_(std::move(options)),
      lan_(lan ? std::optional<LanHostRecord>(*lan) : std::nullopt),
      cloud_(cloud && !lan ? std::optional<CloudHostRecord>(*cloud) : std::nullopt) {
    if (lan_) {
        // A hostPort of 0 falls back to the configured phone port.
        host_ = platform::Ipv4SocketAddress(lan_->ipv4,
                                            options_.hostPort ? options_.hostPort : RuntimeConfig::Get().ports.phone);
        platform::SocketResult udp = platform::OpenUdpSocket("", 0);
        if (udp.error != 0) VLOG_ERROR(kLog, "no UDP socket for the LAN signalling: %s", strerror(udp.error));
        // Moved in even on failure; ConnectLan then returns -2 because the socket is not valid.
        socket_ = std::move(udp.socket);
    }
}

Client::~Client() {
    StopSignalling();
    Disconnect();
    websocket_.reset();
    socket_.Close();
}

void Client::SetCallbacks(PeerStateCallback onState, PeerMessageCallback onMessage) {
    onState_ = std::move(onState);
    onMessage_ = std::move(onMessage);
}

bool Client::IsRecentPeer() const {
    // Strings compare byte by byte: "7.5.9" counts as recent and "7.5.8" does not. For LAN,
    // protocol 22 is recent and 21 is not. With neither record the result is false.
    if (cloud_) return cloud_->clientVersion > kNewestOldCloudVersion;
    return lan_ && lan_->protocolVersion > kNewestOldLanProtocol;
}

int Client::Send(std::span<const uint8_t> message) const {
    const uint64_t peer = peerId_.load();
    // -1 before the peer exists or when the library is not usable.
    if (!api_ || peer == 0) return -1;
    return api_->sendToDataChannel(peer, message.data(), static_cast<uint32_t>(message.size()));
}

void Client::StopSignalling() {
    stop_ = 1;
    {
        std::lock_guard guard(socketLock_);
        // Shut down under socketLock_, the lock SendSignal holds while writing to this socket.
        socket_.Shutdown();
    }
    if (websocket_) websocket_->Close();
}

void Client::ApplyIceServers() {
    const std::optional<std::vector<uint8_t>> ice =
        app_.RequestService(ServiceOp::GetIceServers, {}, kServiceReplyCapacity);
    // No reply, or a library without updateIceServer, leaves the library's ICE servers as they
    // were.
    if (ice && api_->updateIceServer)
        api_->updateIceServer(reinterpret_cast<const char*>(ice->data()), static_cast<uint32_t>(ice->size()));
}

// The new peer id, or 0 when the library made none. The argument is 1 for a cloud peer and 0 for a
// LAN peer.
uint64_t Client::CreateCallerPeer(int cloud) {
    // Under the lock, so that the peer's first signalling text finds this Client.
    std::lock_guard guard(ClientLock());
    peerId_ = api_->createCallerPeer(cloud);
    return peerId_.load();
}

int Client::ConnectLan() {
    // Cleared on entry. The hello exchange and the signal loop are given stop_, and StopSignalling
    // sets it.
    stop_ = 0;
    // The client hardware id, at most 8 bytes. Without a reply, the hello carries an empty id.
    const std::optional<std::vector<uint8_t>> clientId = app_.RequestService(ServiceOp::GetClientHwid, {}, 8);
    const std::vector<uint8_t> hello =
        BuildViewerHello(clientId ? std::span<const uint8_t>(*clientId) : std::span<const uint8_t>(), app_.HostName());
    if (!socket_.valid()) return -2;
    if (ExchangeLanHello(socket_.fd(), host_, hello, options_.hello, stop_) != 0) {
        // A failed hello leaves stop_ set, as StopSignalling would.
        stop_ = 1;
        return -2;
    }
    ApplyIceServers();
    // A peer that cannot be made is only logged; the signal loop below still runs.
    if (CreateCallerPeer(0) == 0) VLOG_ERROR(kLog, "the calling peer cannot be made");
    // Runs on this thread. Each text received is passed to the library as signalling for this
    // Client's peer, and ConnectLan returns 0 once the loop returns.
    ReceiveLanSignals(
        socket_.fd(), host_.sin_addr.s_addr,
        [this](std::string_view text) {
            api_->messageFromPeer(0, peerId_.load(), text.data(), static_cast<uint32_t>(text.size()));
        },
        stop_);
    return 0;
}

int Client::ConnectCloud() {
    CloudSignalling::Handlers handlers;
    // Runs on the websocket's I/O thread once connected. It applies the ICE servers first, then
    // makes the cloud caller peer, as ConnectLan does.
    handlers.onOpen = [this] {
        ApplyIceServers();
        if (CreateCallerPeer(1) == 0) VLOG_ERROR(kLog, "the calling peer cannot be made");
    };
    handlers.onMessage = [this](std::string_view text) {
        api_->messageFromPeer(0, peerId_.load(), text.data(), static_cast<uint32_t>(text.size()));
    };
    auto websocket = std::make_unique<CloudSignalling>(cloud_->syncServer, options_.caFile, std::move(handlers));
    std::lock_guard guard(ClientLock());
    // Started under the client lock and only while not stopped. If Start fails, the websocket is
    // destroyed on return. 0 is returned either way, as the cloud link runs on the websocket's own
    // thread.
    if (stop_.load() == 0 && websocket->Start()) websocket_ = std::move(websocket);
    return 0;
}

void Client::SendSignal(std::string_view text) {
    if (lan_) {
        std::lock_guard guard(socketLock_);
        // Under the same lock that StopSignalling and OnPeerState shut the socket down under.
        if (socket_.valid()) SendLanSignal(socket_.fd(), host_, text);
    } else if (websocket_) {
        // Cloud texts go through the websocket addressed to the host id. Before a websocket is
        // kept, they are dropped.
        websocket_->SendSignal(text, cloud_->hostId);
    }
}

void Client::SendSessionHello() {
    // Announces full access and this machine's name, cut to kMaxHostNameUnits.
    Send(BuildHello(static_cast<uint8_t>(PeerAccess::Full), Utf16Prefix(app_.HostName(), kMaxHostNameUnits)));
}

void Client::OnPeerState(RtcPeer* peer, int state) {
    // Once the peer is open the signalling transport is not needed, so the LAN socket is shut down
    // or the websocket closed.
    if (state == kRtcPeerOpen) {
        rtcPeer_ = peer;
        if (lan_) {
            std::lock_guard guard(socketLock_);
            socket_.Shutdown();  // ends the LAN exchange; the socket closes with the Client
        } else if (websocket_) {
            websocket_->Close();
        }
        // Started at most once per Client. The reader holds its own reference to the inbox, so the
        // inbox stays alive after OnRtcPeerAlloc releases the peer's holder.
        if (!reader_.joinable() && peer->messageQueue) {
            std::shared_ptr<PeerInbox> inbox = *static_cast<std::shared_ptr<PeerInbox>*>(peer->messageQueue);
            reader_ = platform::StartThread("viewer reader", [this, inbox] { ReadPeer(inbox); });
        }
        if (api_->addConnectionLostCallback) api_->addConnectionLostCallback(peer->peerId, OnViewerPeerLost);
        SendSessionHello();
    }
    // Every state, open or not, is passed on to the owner.
    if (onState_) onState_(peer, state);
}

void Client::OnPeerLost() {
    // Reports the peer last seen open, or null when none opened.
    if (onState_) onState_(rtcPeer_, kRtcPeerClosed);
}

void Client::ReadPeer(std::shared_ptr<PeerInbox> inbox) {
    std::vector<uint8_t> buffer(kRtcMaxMessageSize);
    for (;;) {
        // Index 0 is the inbox's arrival event. readerStop_ or a failed wait ends the thread.
        if (platform::WaitAny({inbox->arrived, readerStop_}, -1) != 0) return;
        // Drains every queued message on each wake-up. Each message starts with its type byte: a
        // 5-byte message gives type buffer[0] and a 4-byte payload. Empty messages are skipped.
        for (uint32_t n; (n = inbox->queue.Pop(buffer.data())) != MessageQueue::kEmpty;) {
            if (n > 0 && onMessage_)
                onMessage_(buffer[0], std::span<const uint8_t>(buffer.data() + 1, n - 1), inbox->queue.HasUnread());
        }
    }
}

void Client::Disconnect() {
    // The peer is disconnected first, then the reader is stopped and joined, so no message
    // callback runs after this returns.
    if (api_ && peerId_.load() != 0) api_->disconnectPeer(peerId_.load());
    readerStop_.Set();
    if (reader_.joinable()) reader_.join();
}

Client* CreateClient(ViewerApp& app, const LanHostRecord* lan, const CloudHostRecord* cloud, ClientOptions options) {
    auto* client = new Client(app, lan, cloud, std::move(options));
    // BindingLock is taken before ClientLock, the same order DestroyClient uses, so the two cannot
    // deadlock.
    std::lock_guard binding(BindingLock());
    std::lock_guard guard(ClientLock());
    // api_ stays null when the library could not be bound or started, and ConnectClient then
    // returns -1.
    client->api_ = AddClient(client, client->options_.libraryFolder);
    return client;
}

int ConnectClient(Client& client) {
    if (!client.api_) return -1;
    // The LAN record takes precedence; the constructor never keeps both.
    if (client.lan_) return client.ConnectLan();
    if (client.cloud_) return client.ConnectCloud();
    return -1;
}

void DestroyClient(Client* client) {
    if (!client) return;
    // The websocket's handlers take the lock: its I/O thread ends before the lock is taken.
    client->StopSignalling();
    client->websocket_.reset();
    std::lock_guard binding(BindingLock());
    Unbinding unbinding;
    {
        std::lock_guard guard(ClientLock());
        RemoveClient(client);
        // Removed and deleted under the client lock, so no library callback can find this Client
        // or reach it while its destructor runs.
        delete client;
        unbinding = UnbindWhenUnused();
    }
    // Runs outside the client lock, as the library's stop runs callbacks that take it. Only the
    // last Client's Unbinding holds a library.
    unbinding.Finish();
}

}  // namespace vantric::viewer
