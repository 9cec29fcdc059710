/*
 * Turns per-unit readings of the peer's channel backlog and round trip into bitrate limits for the
 * screen encoder. UnitReady accumulates each kWindow, then builds a Window of drain and send
 * rates, reopens the window and passes the Window to Decide, which cuts or raises. Between window
 * ends, FollowRoundTrip reacts to round-trip growth instead. Every change goes through SetLimit,
 * which reports only a limit that differs from the one in force. Applied feeds back the helper's
 * answer, setting the ceiling or stopping all limiting.
 */
#include "service/core/screen/encoder_rate_controller.h"

#include <algorithm>
#include <limits>

namespace vantric::service {

// The least backlog starts at the opening backlog, so a window whose backlog only grows keeps that
// value as its least.
void EncoderRateController::OpenWindow(Clock::time_point now, uint64_t buffered) {
    windowOpen_ = true;
    windowStart_ = now;
    startBuffered_ = buffered;
    minBuffered_ = buffered;
    sentInWindow_ = 0;
}

std::optional<uint32_t> EncoderRateController::UnitReady(Clock::time_point now, uint64_t buffered,
                                                         std::chrono::microseconds roundTrip) {
    // Keeps the least nonzero round trip seen in the window under way; zero means unknown and is
    // ignored.
    if (roundTrip.count() > 0)
        windowRoundTrip_ = windowRoundTrip_.count() == 0 ? roundTrip : std::min(windowRoundTrip_, roundTrip);
    // The very first unit only opens a window, since there is no earlier backlog to measure drain
    // against.
    if (!windowOpen_) {
        OpenWindow(now, buffered);
        return std::nullopt;
    }
    minBuffered_ = std::min(minBuffered_, buffered);
    const auto elapsed = now - windowStart_;
    if (elapsed < kWindow) return nothingToLimit_ ? std::nullopt : FollowRoundTrip(now, roundTrip);
    const uint64_t entered = startBuffered_ + sentInWindow_;
    // Example: 100000 bytes at the start plus 60000 sent, 40000 left, gives 120000 drained, or
    // 1920000 bit/s over 0.5 s; a backlog above what entered counts as no drain.
    const uint64_t drained = entered > buffered ? entered - buffered : 0;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const Window window{static_cast<double>(drained) * 8 / seconds, static_cast<double>(sentInWindow_) * 8 / seconds,
                        minBuffered_, buffered};
    // The new window opens before Decide, so the next window's measurements start at this unit.
    OpenWindow(now, buffered);
    KeepWindowRoundTrip();
    if (nothingToLimit_) return std::nullopt;
    return Decide(now, window);
}

void EncoderRateController::KeepWindowRoundTrip() {
    if (windowRoundTrip_.count() == 0) return;
    roundTrips_.push_back(windowRoundTrip_);
    if (roundTrips_.size() > kRoundTripWindows) roundTrips_.pop_front();
    windowRoundTrip_ = std::chrono::microseconds(0);
}

std::optional<uint32_t> EncoderRateController::FollowRoundTrip(Clock::time_point now,
                                                               std::chrono::microseconds roundTrip) {
    if (roundTrip.count() == 0 || limit_ == 0 || queueStanding_ || roundTrips_.empty()) return std::nullopt;
    const auto usual = *std::min_element(roundTrips_.begin(), roundTrips_.end());
    // Example: usual 30 ms and now 55 ms gives 25 ms, above kQueueDelay, so the code acts.
    if (roundTrip - usual <= kQueueDelay) return std::nullopt;
    if (beforeProbe_ != 0) return TakeProbeBack(now);
    if (now - lastCut_ < kHoldAfterCut) return std::nullopt;
    // The link did not carry this limit.
    lastCut_ = now;
    linkEstimate_ = std::min(linkEstimate_, static_cast<double>(limit_));
    // Example: a limit of 2000000 becomes 1800000, floored at kMinBitrate.
    return SetLimit(std::max(limit_ * kCutAtMost, static_cast<double>(kMinBitrate)));
}

std::optional<uint32_t> EncoderRateController::TakeProbeBack(Clock::time_point now) {
    const uint32_t back = beforeProbe_;
    beforeProbe_ = 0;
    probeStep_ = kFirstProbeStep;
    lastCut_ = now;
    return SetLimit(back);
}

std::optional<uint32_t> EncoderRateController::Decide(Clock::time_point now, const Window& window) {
    if (window.leastBuffered > kStandingQueue) return Cut(now, window);
    queueStanding_ = false;
    const bool emptied = window.leastBuffered <= kEmptyQueue;
    // Only a window that also ended near empty shows what the encoder sends unhindered.
    if (emptied && window.lastBuffered <= kStandingQueue) freeSendRate_ = window.sentBitsPerSecond;
    if (beforeProbe_ != 0) {
        // The link did not take the probe: back to the limit it carried.
        if (!emptied || window.lastBuffered > kStandingQueue) return TakeProbeBack(now);
        if (now - lastProbe_ < kProbeEvery) return std::nullopt;
        beforeProbe_ = 0;
    }
    if (!emptied || limit_ == 0 || now - lastCut_ < kHoldAfterCut) return std::nullopt;
    return Raise(now);
}

std::optional<uint32_t> EncoderRateController::Cut(Clock::time_point now, const Window& window) {
    linkEstimate_ = queueStanding_ ? std::max(linkEstimate_, window.drainedBitsPerSecond) : window.drainedBitsPerSecond;
    queueStanding_ = true;
    probeStep_ = kFirstProbeStep;
    beforeProbe_ = 0;
    lastCut_ = now;
    double target = linkEstimate_ * kDrainShare;
    const double current = limit_ != 0 ? limit_ : ceiling_ != 0 ? ceiling_ : freeSendRate_;
    // Example: estimate 1920000 gives a target of 1632000; with 4000000 in force it is clamped to
    // 2000000, half the rate.
    if (current != 0) target = std::clamp(target, current * kCutAtLeast, current * kCutAtMost);
    return SetLimit(std::max(target, static_cast<double>(kMinBitrate)));
}

std::optional<uint32_t> EncoderRateController::Raise(Clock::time_point now) {
    const double raised = limit_ * kRaiseStep;
    // Plain raises stay below kDrainShare of the estimate; beyond it only timed probes go.
    if (raised <= linkEstimate_ * kDrainShare) return SetLimit(raised);
    if (now - lastCut_ < kProbeAfterCut || now - lastProbe_ < kProbeEvery) return std::nullopt;
    const uint32_t from = limit_;
    lastProbe_ = now;
    const double probed = limit_ * (1 + probeStep_);
    probeStep_ *= 2;
    const auto next = SetLimit(probed);
    // A probe that lifts the limit has nothing to take back.
    if (next && *next != 0) beforeProbe_ = from;
    return next;
}

std::optional<uint32_t> EncoderRateController::SetLimit(double bitsPerSecond) {
    // Clamping before the cast keeps an oversized double within uint32_t range.
    uint32_t next =
        static_cast<uint32_t>(std::min(bitsPerSecond, static_cast<double>(std::numeric_limits<uint32_t>::max())));
    // At the stream's own bitrate the limit is lifted.
    if (ceiling_ != 0 && next >= ceiling_) next = 0;
    if (next == limit_) return std::nullopt;
    limit_ = next;
    return limit_;
}

void EncoderRateController::Applied(uint32_t limit, uint32_t bitrate) {
    // With bitrate 0, UnitReady stops returning limits from then on, since nothing in this code
    // clears the flag.
    if (bitrate == 0) {
        nothingToLimit_ = true;
        limit_ = 0;
        return;
    }
    // Below the limit asked for (or with none asked), the answer is the stream's own bitrate.
    if (limit == 0 || bitrate < limit) {
        ceiling_ = bitrate;
        limit_ = 0;
        beforeProbe_ = 0;
    }
}

}  // namespace vantric::service
