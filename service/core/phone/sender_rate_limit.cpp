/*
 * Keeps one token bucket per sender in a deque ordered by last use. Each call moves the sender's
 * bucket to the back, and a new sender drops the front bucket once kMaxSenders are kept.
 */
#include "service/core/phone/sender_rate_limit.h"

#include <algorithm>

namespace vantric::service {

bool SenderRateLimit::Allow(uint32_t sender, int64_t nowMs) {
    auto it = std::find_if(buckets_.begin(), buckets_.end(), [sender](const Bucket& b) { return b.sender == sender; });
    Bucket bucket;
    if (it == buckets_.end()) {
        bucket.sender = sender;
        bucket.refilledMs = nowMs;
        if (buckets_.size() >= kMaxSenders) buckets_.pop_front();
    } else {
        bucket = *it;
        buckets_.erase(it);
    }
    if (nowMs > bucket.refilledMs) {
        // Only whole periods count: 2500 ms earns 2 tokens and moves refilledMs on by 2000,
        // keeping 500 ms toward the next token.
        const int64_t earned = (nowMs - bucket.refilledMs) / kRefillMs;
        if (earned > 0) {
            bucket.tokens = static_cast<int>(std::min<int64_t>(kBurst, bucket.tokens + earned));
            bucket.refilledMs += earned * kRefillMs;
        }
    }
    // A full bucket restarts its clock at nowMs, so idle time earns nothing.
    if (bucket.tokens >= kBurst) bucket.refilledMs = std::max(bucket.refilledMs, nowMs);
    const bool allowed = bucket.tokens > 0;
    if (allowed) --bucket.tokens;
    buckets_.push_back(bucket);
    return allowed;
}

}  // namespace vantric::service
