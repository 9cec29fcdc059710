/*
 * Runs one relay tunnel, created lazily under a mutex at first start and kept for the life of the
 * link. The tunnel is also published through an atomic pointer, so the state, stop and send paths
 * read it without the lock and do nothing before it exists. Keys come from the cloud account's
 * connection record, and the remote-connection gate comes from a settings copy. Relay signals are
 * handed to the data-channel library, and state changes go both over the pipe to the desktop app
 * and to the UI.
 */
#include "service/assembly/relay_link.h"

#include <algorithm>

#include "base/log.h"
#include "common/protocol/app_msg.h"
#include "service/core/host/service_runtime.h"
#include "service/core/phone/address_text.h"
#include "service/core/ui/app_messages.h"
#include "service/remote/cloud/cloud_account.h"

namespace vantric::service {

RelayLink::RelayLink(ServiceRuntime& runtime, const std::atomic<CloudAccount*>& cloud) : rt_(runtime), cloud_(cloud) {}

RelayLink::~RelayLink() = default;

RelayTunnel* RelayLink::Tunnel() {
    std::lock_guard guard(makeLock_);
    // The owner is published to the atomic only after construction, so lock-free readers see
    // either null or a complete tunnel.
    if (!tunnelOwner_) {
        tunnelOwner_ = std::make_unique<RelayTunnel>(*this, RelayTunnelConfig::FromConfig());
        tunnel_.store(tunnelOwner_.get());
    }
    return tunnelOwner_.get();
}

uint8_t RelayLink::State() {
    RelayTunnel* tunnel = tunnel_.load();
    return tunnel ? static_cast<uint8_t>(tunnel->State()) : 0;
}

void RelayLink::Start() {
    CloudAccount* cloud = cloud_.load();
    // Without a cloud account an empty server list is passed, and the tunnel is still made.
    StartWithServers(cloud ? cloud->SyncServers() : std::vector<sockaddr_in>());
}

void RelayLink::Stop() {
    if (RelayTunnel* tunnel = tunnel_.load()) tunnel->Stop();
}

void RelayLink::StartWithServers(const std::vector<sockaddr_in>& servers) {
    const int result = Tunnel()->Start(servers);
    if (result == RelayStart::NoServers) {
        VLOG_INFO("assembly", "no relay servers are known yet: the relay stays off");
    } else if (result == RelayStart::BindFailed) {
        VLOG_ERROR("assembly", "the relay tunnel did not start: its port is taken");
    }
}

bool RelayLink::Send(std::span<const uint8_t> bytes) {
    RelayTunnel* tunnel = tunnel_.load();
    // Only a positive byte count counts as sent.
    return tunnel && tunnel->Send(bytes) > 0;
}

std::optional<RelayKeys> RelayLink::Keys() {
    CloudAccount* cloud = cloud_.load();
    if (!cloud) return std::nullopt;
    const ConnectionRecord connection = cloud->Connection();
    RelayKeys keys;
    std::copy(std::begin(connection.relayKey), std::end(connection.relayKey), keys.key.begin());
    std::copy(std::begin(connection.relayAad), std::end(connection.relayAad), keys.aad.begin());
    // The connection id is narrowed to 32 bits for the relay's host id.
    keys.hostId = static_cast<uint32_t>(connection.id);
    return keys;
}

bool RelayLink::RemoteConnectionsAllowed() { return rt_.settings.Copy().core.bAllowRemoteConnection != 0; }

bool RelayLink::PhoneTrafficEnabled() { return rt_.phone && rt_.phone->PhoneTrafficEnabled(); }

uint32_t RelayLink::LocalIpv4() { return CurrentIPv4(); }

void RelayLink::DeliverSignal(uint64_t peerId, std::string_view text) {
    if (!rt_.channel || !rt_.channel->api.messageFromPeer) return;
    if (rt_.channel->api.messageFromPeer(0, peerId, text.data(), static_cast<uint32_t>(text.size())) != 0)
        VLOG_DEBUG("assembly", "the data-channel library dropped a relay signal");
}

void RelayLink::LinkStateChanged(RelayLinkState state) {
    const uint8_t byte = static_cast<uint8_t>(state);
    SendToApp(rt_.pipe.get(), AppMsg::RelayState, std::span(&byte, 1));
    if (rt_.ui) rt_.ui->SendRelayState(byte);
}

}  // namespace vantric::service
