/*
 * Keeps sent TSNs with their send times in a bounded queue, and turns each SACK's cumulative ack
 * into one round-trip sample timed from the newest TSN it covers. Samples feed a per-span minimum.
 * Every public method takes mutex_.
 */
#include "sctp_round_trip.h"

#include <algorithm>

namespace vantric::channel {
namespace {

// TSNs compare in serial arithmetic: they wrap.
bool NotAfter(uint32_t tsn, uint32_t reference) { return static_cast<int32_t>(tsn - reference) <= 0; }

// Zero means no sample, so it never wins the minimum.
std::chrono::microseconds LeastKnown(std::chrono::microseconds a, std::chrono::microseconds b) {
    if (a.count() == 0) return b;
    if (b.count() == 0) return a;
    return std::min(a, b);
}

}  // namespace

void SctpRoundTrip::Sent(uint32_t tsn, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    // At the cap the oldest TSN is forgotten.
    if (outstanding_.size() == kMaxOutstanding) outstanding_.pop_front();
    outstanding_.push_back({tsn, at});
}

void SctpRoundTrip::Acknowledged(uint32_t cumulativeAck, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    bool acknowledged = false;
    Clock::time_point sentAt;
    while (!outstanding_.empty() && NotAfter(outstanding_.front().tsn, cumulativeAck)) {
        sentAt = outstanding_.front().sentAt;
        acknowledged = true;
        outstanding_.pop_front();
    }
    // The newest TSN this SACK covers tells the round trip; older ones waited for it.
    if (acknowledged) Sample(std::chrono::duration_cast<std::chrono::microseconds>(at - sentAt), at);
}

void SctpRoundTrip::Sample(std::chrono::microseconds roundTrip, Clock::time_point at) {
    // Clamped to 1 µs, so that a real sample never reads as the zero that means none.
    roundTrip = std::max(roundTrip, std::chrono::microseconds(1));
    if (at - spanStart_ >= kSpan) {
        // The first sample at least kSpan after spanStart_ opens a new span; the finished span's
        // least is kept only when less than 2*kSpan passed. With a start at 0, a sample at 150 ms
        // keeps it, and one at 250 ms drops it.
        previousLeast_ = at - spanStart_ < 2 * kSpan ? spanLeast_ : std::chrono::microseconds(0);
        spanStart_ = at;
        spanLeast_ = roundTrip;
        return;
    }
    spanLeast_ = std::min(spanLeast_, roundTrip);
}

std::chrono::microseconds SctpRoundTrip::Recent(Clock::time_point now) const {
    std::lock_guard lock(mutex_);
    const auto age = now - spanStart_;
    if (age >= 2 * kSpan) return std::chrono::microseconds(0);
    if (age >= kSpan) return spanLeast_;
    return LeastKnown(spanLeast_, previousLeast_);
}

}  // namespace vantric::channel
