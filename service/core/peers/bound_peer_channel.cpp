/*
 * Implements PeerChannel by calling the function pointers of a ChannelApi table. Each method
 * checks that its export is present and otherwise gives the same answer as the do-nothing base
 * class. WaitBufferedAtMost alone has its own fallback: it polls the buffered amount every
 * kBufferedPollInterval until the amount is at or below the threshold or the deadline passes.
 */
#include "service/core/peers/bound_peer_channel.h"

#include <algorithm>
#include <thread>

#include "base/log.h"

namespace vantric::service {

int BoundPeerChannel::Send(uint64_t peerId, std::span<const uint8_t> message) {
    if (!api_.sendToDataChannel) return -1;
    // The library's own return value is passed through as the send result.
    return api_.sendToDataChannel(peerId, message.data(), static_cast<uint32_t>(message.size()));
}

bool BoundPeerChannel::IsOpen(uint64_t peerId) {
    // Any non-zero answer from the library counts as open.
    return api_.isDataChannelAvailable && api_.isDataChannelAvailable(peerId) != 0;
}

uint64_t BoundPeerChannel::BufferedAmount(uint64_t peerId) {
    // Without the export the sender is not paced.
    return api_.getBufferedAmount ? api_.getBufferedAmount(peerId) : 0;
}

bool BoundPeerChannel::WaitBufferedAtMost(uint64_t peerId, uint64_t threshold, std::chrono::milliseconds timeout) {
    if (api_.waitBufferedAmount)
        return api_.waitBufferedAmount(peerId, threshold, static_cast<uint32_t>(timeout.count())) != 0;
    // A library that cannot wait is asked for the amount every few milliseconds instead.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The amount is checked before the deadline, so a zero timeout still answers true when the
        // amount is already low enough. Without getBufferedAmount the amount reads 0, so every
        // wait succeeds at once.
        if (BufferedAmount(peerId) <= threshold) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kBufferedPollInterval);
    }
}

uint64_t BoundPeerChannel::RecentRoundTrip(uint64_t peerId) {
    return api_.getRecentRoundTrip ? api_.getRecentRoundTrip(peerId) : 0;
}

void BoundPeerChannel::AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    // Without the export a stream ends only by its peer's stop request.
    if (!api_.addConnectionLostCallback || api_.addConnectionLostCallback(peerId, callback) != 0)
        VLOG_WARN("peers", "%s is not told when its peer goes", user_.c_str());
}

void BoundPeerChannel::RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {
    if (api_.removeConnectionLostCallback) api_.removeConnectionLostCallback(peerId, callback);
}

void BoundPeerChannel::Broadcast(std::span<const uint8_t> message) {
    if (api_.sendBroadcast) api_.sendBroadcast(message.data(), static_cast<uint32_t>(message.size()));
}

void BoundPeerChannel::Disconnect(uint64_t peerId) {
    if (api_.disconnectPeer) api_.disconnectPeer(peerId);
}

size_t BoundPeerChannel::ConnectedPeerCount() { return api_.getConnectedPeerCount ? api_.getConnectedPeerCount() : 0; }

std::string BoundPeerChannel::PeersInfo(size_t capacity) {
    if (!api_.getAllPeersInfo) return {};
    std::string text(capacity, '\0');
    // The buffer is zero-filled to capacity, and the library returns how many bytes it wrote. The
    // string is cut to that count but never beyond capacity, so an answer of 300 with capacity 256
    // keeps 256 bytes.
    const uint32_t n = api_.getAllPeersInfo(text.data(), static_cast<uint32_t>(capacity));
    text.resize(std::min<size_t>(n, capacity));
    return text;
}

std::optional<uint64_t> BoundPeerChannel::PeerOfCamera(uint64_t cameraHandle) {
    if (!api_.getPeerFromVCameraHandle) return std::nullopt;
    const RtcPeer* peer = api_.getPeerFromVCameraHandle(cameraHandle);
    // When no peer is returned for the handle, no owner is reported.
    if (!peer) return std::nullopt;
    return peer->peerId;
}

}  // namespace vantric::service
