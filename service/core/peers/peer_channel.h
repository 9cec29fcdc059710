// A remote peer's data channel as the service's parts use it: the sound streams, this PC's
// camera stream, the screen stream, the input answers, pad answers, file transfers, the
// request handler and the remote-desktop host. Every method answers as a channel that is not
// there, the do-nothing default.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "channel/channel.h"

namespace vantric::service {

class PeerChannel {
public:
    virtual ~PeerChannel() = default;
    // 0 when the message was handed to the peer's data channel.
    virtual int Send(uint64_t peerId, std::span<const uint8_t> message) { return -1; }
    virtual bool IsOpen(uint64_t peerId) { return false; }
    // Bytes handed to the peer's data channel and not sent yet; 0 when unknown.
    virtual uint64_t BufferedAmount(uint64_t peerId) { return 0; }
    // Waits, at most `timeout`, until the buffered amount is at most `threshold`, woken as the
    // channel sends; false when the time ran out first.
    virtual bool WaitBufferedAtMost(uint64_t peerId, uint64_t threshold, std::chrono::milliseconds timeout) {
        return true;
    }
    // The least round trip (µs) to the peer over the last tenth of a second or two; 0 when unknown.
    virtual uint64_t RecentRoundTrip(uint64_t peerId) { return 0; }
    // The callback runs when the peer's connection is lost.
    virtual void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {}
    virtual void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) {}

    // The message to every open peer.
    virtual void Broadcast(std::span<const uint8_t> message) {}
    // Ends the peer's connection.
    virtual void Disconnect(uint64_t peerId) {}
    virtual size_t ConnectedPeerCount() { return 0; }
    // The library's text about every peer, at most `capacity` bytes; empty when there is none.
    virtual std::string PeersInfo(size_t capacity) { return {}; }
    // The peer that owns the virtual camera of that handle.
    virtual std::optional<uint64_t> PeerOfCamera(uint64_t cameraHandle) { return std::nullopt; }
};

}  // namespace vantric::service
