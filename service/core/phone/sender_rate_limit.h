// How often one sender may ask for what reaches the desktop app (opened files and folders,
// programs, session actions, texts): a burst of kBurst requests, then one more per
// kRefillMs. The kMaxSenders senders seen last are kept; a sender pushed out starts afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace vantric::service {

class SenderRateLimit {
public:
    static constexpr int kBurst = 10;
    static constexpr int64_t kRefillMs = 1000;
    static constexpr size_t kMaxSenders = 16;

    // True when sender (an IPv4 address in network order; 0 for the Bluetooth link) may
    // make one more request at nowMs (a steady clock), which is then counted.
    bool Allow(uint32_t sender, int64_t nowMs);

private:
    struct Bucket {
        uint32_t sender = 0;
        int tokens = kBurst;
        int64_t refilledMs = 0;
    };
    std::deque<Bucket> buckets_;  // the sender seen last at the back
};

}  // namespace vantric::service
