// Keeps the screen encoder's bitrate within what the peer's link drains, so that a slow link
// gets smaller units instead of a growing queue (no unit is dropped).
//
// The video reader tells it, when a unit is ready, how many bytes the peer's data channel
// still holds, and after sending, the unit's size. Every kWindow it looks at the window:
// - a standing queue (the channel never got down to kStandingQueue bytes when a unit was
//   ready) means the link carries less than the encoder makes: the most the channel drained
//   in one window while this queue stood becomes the link's estimate and the limit
//   kDrainShare of it, below the encoder's last rate but not under kCutAtLeast of it. The
//   transport may send nothing for a second or two while it resends lost packets; such a
//   window says little of the link, so one window never takes more than half the rate;
// - a channel found empty (kEmptyQueue) whenever a unit was ready, kHoldAfterCut after the
//   last cut: the limit rises by kRaiseStep per window up to kDrainShare of the estimate.
//   Above that the link is probed, kProbeAfterCut after the last cut and then every
//   kProbeEvery, by a step that doubles while the link keeps up; a probe after which the
//   channel no longer empties is taken back at once.
// While a limit is in force and no queue stands in the channel, the link's round trip tells
// of a queue building further on, at the link's narrowest point, before that queue overflows
// and loses packets (the transport then stalls while it resends): a recent least round trip
// kQueueDelay above the usual one (the least of the last kRoundTripWindows windows) takes a
// probe back at once, or, kHoldAfterCut after the last cut (the queue behind a cut takes
// time to drain), lowers the limit by kCutAtMost and takes the limit it had as the link's
// estimate.
// A limit that reaches the stream's own bitrate (the helper's answer tells it) is lifted.
//
// Threads: the video reader alone uses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace vantric::service {

class EncoderRateController {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr auto kWindow = std::chrono::milliseconds(500);
    static constexpr uint64_t kStandingQueue = 16 * 1024;
    static constexpr uint64_t kEmptyQueue = 4 * 1024;
    static constexpr double kDrainShare = 0.85;
    static constexpr double kCutAtMost = 0.9;
    static constexpr double kCutAtLeast = 0.5;
    static constexpr auto kHoldAfterCut = std::chrono::seconds(2);
    static constexpr double kRaiseStep = 1.05;
    static constexpr auto kProbeAfterCut = std::chrono::seconds(30);
    static constexpr auto kProbeEvery = std::chrono::seconds(10);
    static constexpr double kFirstProbeStep = 0.05;
    static constexpr auto kQueueDelay = std::chrono::milliseconds(20);
    static constexpr size_t kRoundTripWindows = 20;
    // The encoder takes nothing lower (bit/s).
    static constexpr uint32_t kMinBitrate = 500000;

    // A unit is ready, the peer's channel holds `buffered` bytes and the link's recent least
    // round trip is `roundTrip` (0 when unknown). Returns the limit to ask the helper for
    // (bit/s, 0 for none) when it changes.
    std::optional<uint32_t> UnitReady(Clock::time_point now, uint64_t buffered, std::chrono::microseconds roundTrip);
    // A unit of `bytes` went to the peer's channel.
    void UnitSent(uint64_t bytes) { sentInWindow_ += bytes; }
    // The helper's answer to the limit asked for: the encoder's bitrate from now on.
    void Applied(uint32_t limit, uint32_t bitrate);

    // The limit in force (bit/s), 0 for none.
    uint32_t limit() const { return limit_; }

private:
    struct Window {
        double drainedBitsPerSecond;
        double sentBitsPerSecond;
        uint64_t leastBuffered;
        uint64_t lastBuffered;
    };
    std::optional<uint32_t> Decide(Clock::time_point now, const Window& window);
    std::optional<uint32_t> Cut(Clock::time_point now, const Window& window);
    std::optional<uint32_t> Raise(Clock::time_point now);
    std::optional<uint32_t> FollowRoundTrip(Clock::time_point now, std::chrono::microseconds roundTrip);
    std::optional<uint32_t> TakeProbeBack(Clock::time_point now);
    void KeepWindowRoundTrip();
    std::optional<uint32_t> SetLimit(double bitsPerSecond);
    void OpenWindow(Clock::time_point now, uint64_t buffered);

    bool windowOpen_ = false;
    Clock::time_point windowStart_{};
    uint64_t startBuffered_ = 0;
    uint64_t sentInWindow_ = 0;
    uint64_t minBuffered_ = 0;

    uint32_t limit_ = 0;
    // The stream's own bitrate once the helper told it; 0 while unknown.
    uint32_t ceiling_ = 0;
    // The helper encodes nothing that a limit could change.
    bool nothingToLimit_ = false;
    // The most the link drained in a window while the queue stood, since it began standing (bit/s).
    double linkEstimate_ = 0;
    // The last window ended with a cut: the queue still stands.
    bool queueStanding_ = false;
    // What the encoder sent per second in the last window that began and ended with the
    // channel empty (bit/s).
    double freeSendRate_ = 0;
    double probeStep_ = kFirstProbeStep;
    // The limit before the probe under way; 0 when none is.
    uint32_t beforeProbe_ = 0;
    Clock::time_point lastCut_{};
    Clock::time_point lastProbe_{};
    // The least round trip of the window under way (0: none yet), and of the last windows.
    std::chrono::microseconds windowRoundTrip_{0};
    std::deque<std::chrono::microseconds> roundTrips_;
};

}  // namespace vantric::service
