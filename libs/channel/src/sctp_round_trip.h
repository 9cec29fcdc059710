// The SCTP association's round trip, from the DATA chunks sent and the SACKs that come back.
//
// A bottleneck that starts to queue shows as a longer round trip well before it overflows and
// loses packets; a sender that watches the recent least round trip against its usual one
// can slow down first. The least of the samples is taken: a receiver may hold back a SACK
// for up to a fifth of a second, which lengthens single samples only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace vantric::channel {

class SctpRoundTrip {
public:
    using Clock = std::chrono::steady_clock;

    // Samples are kept per span; the recent round trip covers the last one or two.
    static constexpr auto kSpan = std::chrono::milliseconds(100);
    // Sent TSNs remembered at most (the oldest are forgotten).
    static constexpr size_t kMaxOutstanding = 16384;

    // `tsn` left for the first time at `at`.
    void Sent(uint32_t tsn, Clock::time_point at);
    // A SACK acknowledging every TSN up to `cumulativeAck` arrived at `at`.
    void Acknowledged(uint32_t cumulativeAck, Clock::time_point at);
    // The least round trip sampled in the last one or two spans before `now`, 0 when none.
    std::chrono::microseconds Recent(Clock::time_point now) const;

private:
    struct Outstanding {
        uint32_t tsn;
        Clock::time_point sentAt;
    };
    void Sample(std::chrono::microseconds roundTrip, Clock::time_point at);

    mutable std::mutex mutex_;
    std::deque<Outstanding> outstanding_;
    // The least sample of the span that began at spanStart_, and of the span before it.
    Clock::time_point spanStart_{};
    std::chrono::microseconds spanLeast_{0};
    std::chrono::microseconds previousLeast_{0};
};

}  // namespace vantric::channel
