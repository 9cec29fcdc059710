// The screen stream's way to its peer: the exports of the bound data-channel library.
#pragma once

#include "libs/channel/binding/channel_binding.h"
#include "service/core/screen/screen_peer_sink.h"

namespace vantric::service {

class ChannelScreenSink : public ScreenPeerSink {
public:
    // The library stays bound for the life of the process.
    explicit ChannelScreenSink(const ChannelApi& api) : api_(api) {}

    int SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) override;
    bool IsDataChannelAvailable(uint64_t peerId) override;
    uint64_t BufferedAmount(uint64_t peerId) override;
    uint64_t RecentRoundTrip(uint64_t peerId) override;
    void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;
    void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;

private:
    const ChannelApi& api_;
};

}  // namespace vantric::service
