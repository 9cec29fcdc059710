// The IPv4 addresses of the phones that said hello to this PC, for the services on other
// ports that answer phones only. Bounded: a new address pushes out the oldest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace vantric::service {

class KnownPhones {
public:
    static constexpr size_t kMaxPhones = 16;

    // address in network order; 0 (a phone without an address) is not kept.
    void Add(uint32_t address);
    bool Contains(uint32_t address) const;

private:
    mutable std::mutex lock_;
    std::deque<uint32_t> addresses_;  // oldest first
};

}  // namespace vantric::service
