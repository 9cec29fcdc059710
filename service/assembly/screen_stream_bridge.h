// The remote-desktop host's screen category over the process-wide screen stream: one
// ScreenSource at a time, owned by the peer that started it, everything under ScreenLock()
// (the lock the stream's connection-lost callback takes too).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "service/core/screen/screen_context.h"
#include "service/core/screen/screen_source.h"
#include "service/remote/peers/peer_streams.h"

namespace vantric::service {

class ScreenStreamBridge : public ScreenStreamControl {
public:
    // `context` is the stream's context without the helper's user, which `helperUid` gives
    // afresh for every new stream (the session user may change while the service runs).
    ScreenStreamBridge(ScreenContext context, std::function<std::optional<uint32_t>()> helperUid);

    void Start(uint64_t peerId, const StreamConfig& config, bool dataChannelOpen, const StartAnswer& answer) override;
    bool Stop(uint64_t peerId) override;
    bool SwitchMonitor(uint64_t peerId, uint8_t monitorIndex) override;

private:
    // The current stream when that peer started it; with the screen lock held.
    ScreenSource* OwnedBy(uint64_t peerId) const;
    void StartSource(const screen::CaptureOptions& options, uint64_t peerId);
    void RefreshContext();

    ScreenContext context_;
    std::function<std::optional<uint32_t>()> helperUid_;
    // The stream this bridge made last and its peer; guarded by the screen lock. Only the
    // bridge makes streams, so a current stream equal to it is the one it made.
    ScreenSource* started_ = nullptr;
    uint64_t owner_ = 0;
};

// The capture options a peer's stream configuration asks for. The encoder is always H.264:
// this host has no HEVC encoder.
screen::CaptureOptions CaptureOptionsFor(const StreamConfig& config);

}  // namespace vantric::service
