// Shared pieces of the screen stream tests: a recording peer channel and a stand-in for the
// capture helper's pipe that records the operations it receives.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "tests/support/peer/recording_peer_channel.h"
#include "tests/support/pipe/recording_pipe_server.h"

namespace vantric::test {

// The peer's channel with what the screen tests set: video sends that fail, a slow peer, and
// a link of limited rate behind the channel.
class RecordingSink : public RecordingPeerChannel {
public:
    int Send(uint64_t peerId, std::span<const uint8_t> message) override;
    // `buffered`, plus what the link below has not carried yet.
    uint64_t BufferedAmount(uint64_t peerId) override;

    // A link that carries this many bytes a second behind the channel (0: no limit).
    void SetLinkRate(uint64_t bytesPerSecond);

    int failVideoSends = 0;  // this many video messages fail, then they go through again
    int sendDelayMs = 0;

private:
    // With `lock_` held: the link carries what its rate allowed since the last call.
    void DrainLinkLocked();
    std::mutex lock_;
    uint64_t linkRate_ = 0;
    double linkQueued_ = 0;
    std::chrono::steady_clock::time_point linkDrainedAt_{};
};

// Serves quorel_pipe_cap_server in this process: records each CaptureOp, answers StopCapture
// with its 1-byte acknowledgement and a bitrate limit with the limit itself (as an encoder that
// can follow it), and nothing else, as the capture helper does.
class FakeCaptureHelper : public RecordingPipeServer {
public:
    FakeCaptureHelper();
    // Whether the sections still existed when StopCapture arrived.
    std::atomic<bool> sectionsAtStop{false};
};

}  // namespace vantric::test
