// The screen stream's way to a peer: the data-channel library as the remote-desktop host
// binds it. Every message is one prefix byte followed by one media packet.
#pragma once

#include <cstdint>

#include "channel/channel.h"

namespace vantric::service {

class ScreenPeerSink {
public:
    virtual ~ScreenPeerSink() = default;
    // 0 when the message was handed to the peer's data channel.
    virtual int SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) = 0;
    virtual bool IsDataChannelAvailable(uint64_t peerId) = 0;
    // Bytes handed to the peer's data channel and not sent yet; 0 when unknown.
    virtual uint64_t BufferedAmount(uint64_t peerId) = 0;
    // The least round trip (µs) to the peer over the last tenth of a second or two; 0 when unknown.
    virtual uint64_t RecentRoundTrip(uint64_t peerId) = 0;
    virtual void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) = 0;
    virtual void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) = 0;
};

}  // namespace vantric::service
