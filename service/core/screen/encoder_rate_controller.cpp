#include "service/core/screen/encoder_rate_controller.h"

#include <algorithm>
#include <limits>

namespace vantric::service {
namespace {

// A unit after a longer silence (an unchanged screen sends nothing) starts a fresh window:
// the drain over an idle stretch says nothing about the link.
constexpr auto kLongestWindow = 4 * EncoderRateController::kWindow;

}  // namespace

void EncoderRateController::OpenWindow(Clock::time_point now, uint64_t buffered) {
    windowOpen_ = true;
    windowStart_ = now;
    startBuffered_ = buffered;
    minBuffered_ = buffered;
    sentInWindow_ = 0;
}

std::optional<uint32_t> EncoderRateController::UnitReady(Clock::time_point now, uint64_t buffered) {
    if (!windowOpen_) {
        OpenWindow(now, buffered);
        return std::nullopt;
    }
    minBuffered_ = std::min(minBuffered_, buffered);
    const auto elapsed = now - windowStart_;
    if (elapsed < kWindow) return std::nullopt;
    const uint64_t entered = startBuffered_ + sentInWindow_;
    const uint64_t drained = entered > buffered ? entered - buffered : 0;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    const uint64_t leastBuffered = minBuffered_;
    OpenWindow(now, buffered);
    if (nothingToLimit_ || elapsed > kLongestWindow) return std::nullopt;
    return Decide(now, static_cast<double>(drained) * 8 / seconds, leastBuffered);
}

std::optional<uint32_t> EncoderRateController::Decide(Clock::time_point now, double drainedBitsPerSecond,
                                                      uint64_t leastBuffered) {
    if (leastBuffered > kStandingQueue) return Cut(now, drainedBitsPerSecond);
    if (leastBuffered > kEmptyQueue || limit_ == 0 || now - lastCut_ < kHoldAfterCut) return std::nullopt;
    return Raise(now);
}

std::optional<uint32_t> EncoderRateController::Cut(Clock::time_point now, double drainedBitsPerSecond) {
    linkEstimate_ = drainedBitsPerSecond;
    probeStep_ = kFirstProbeStep;
    lastCut_ = now;
    double target = drainedBitsPerSecond * kDrainShare;
    const uint32_t current = limit_ != 0 ? limit_ : ceiling_;
    if (current != 0) target = std::min(target, current * kCutAtMost);
    return SetLimit(std::max(target, static_cast<double>(kMinBitrate)));
}

std::optional<uint32_t> EncoderRateController::Raise(Clock::time_point now) {
    const double raised = limit_ * kRaiseStep;
    if (raised <= linkEstimate_ * kNearLink) return SetLimit(raised);
    // Past what the link was seen to carry: one probe at a time, a larger one after each
    // probe that no cut followed.
    if (now - lastProbe_ < kProbeEvery || now - lastCut_ < kProbeEvery) return std::nullopt;
    lastProbe_ = now;
    const double probed = limit_ * (1 + probeStep_);
    probeStep_ *= 2;
    return SetLimit(probed);
}

std::optional<uint32_t> EncoderRateController::SetLimit(double bitsPerSecond) {
    uint32_t next = static_cast<uint32_t>(std::min(bitsPerSecond, static_cast<double>(std::numeric_limits<uint32_t>::max())));
    // At the stream's own bitrate the limit is lifted.
    if (ceiling_ != 0 && next >= ceiling_) next = 0;
    if (next == limit_) return std::nullopt;
    limit_ = next;
    return limit_;
}

void EncoderRateController::Applied(uint32_t limit, uint32_t bitrate) {
    if (bitrate == 0) {
        nothingToLimit_ = true;
        limit_ = 0;
        return;
    }
    // Below the limit asked for (or with none asked), the answer is the stream's own bitrate.
    if (limit == 0 || bitrate < limit) {
        ceiling_ = bitrate;
        limit_ = 0;
    }
}

}  // namespace vantric::service
