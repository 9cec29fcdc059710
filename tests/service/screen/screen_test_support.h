// Shared pieces of the screen stream tests: a recording peer sink and a stand-in for the
// capture helper's pipe that records the operations it receives.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/pipe/pipe_endpoint.h"
#include "service/core/screen/screen_peer_sink.h"

namespace vantric::test {

class RecordingSink : public service::ScreenPeerSink {
public:
    int SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) override;
    bool IsDataChannelAvailable(uint64_t peerId) override { return peerId != 0; }
    // `buffered`, plus what the link below has not carried yet.
    uint64_t BufferedAmount(uint64_t) override;
    uint64_t RecentRoundTrip(uint64_t) override { return 0; }
    void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback) override;
    void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback) override;

    // Messages of one prefix, in arrival order.
    std::vector<std::vector<uint8_t>> Messages(uint8_t prefix);
    // Waits until `count` messages of the prefix arrived; false after the timeout.
    bool WaitForMessages(uint8_t prefix, size_t count, int timeoutMs);

    // A link that carries this many bytes a second behind the channel (0: no limit).
    void SetLinkRate(uint64_t bytesPerSecond);

    int failVideoSends = 0;  // this many video messages fail, then they go through again
    std::atomic<uint64_t> buffered{0};
    int videoAttempts = 0;
    int sendDelayMs = 0;

    std::mutex lock;
    std::condition_variable arrived;

    std::vector<std::vector<uint8_t>> messages;
    std::vector<uint64_t> peers;
    std::vector<uint64_t> watched;
    std::vector<uint64_t> unwatched;

private:
    // With `lock` held: the link carries what its rate allowed since the last call.
    void DrainLinkLocked();
    uint64_t linkRate_ = 0;
    double linkQueued_ = 0;
    std::chrono::steady_clock::time_point linkDrainedAt_{};
};

// Serves quorel_pipe_cap_server in this process: records each CaptureOp type and answers
// StopCapture with its 1-byte acknowledgement.
class FakeCaptureHelper {
public:
    FakeCaptureHelper();
    ~FakeCaptureHelper();
    std::vector<uint16_t> Ops();
    // Whether the sections still existed when StopCapture arrived.
    bool sectionsAtStop = false;

private:
    PipeEndpoint endpoint_;
};

}  // namespace vantric::test
