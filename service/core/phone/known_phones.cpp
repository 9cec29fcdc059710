/*
 * Keeps recent phone addresses in a deque, oldest hello first, under one lock.
 */
#include "service/core/phone/known_phones.h"

#include <algorithm>

namespace vantric::service {

void KnownPhones::Add(uint32_t address) {
    if (address == 0) return;
    std::lock_guard guard(lock_);
    const auto it = std::find(addresses_.begin(), addresses_.end(), address);
    // A repeated hello moves its address to the newest end instead of adding a duplicate. A phone
    // that keeps saying hello therefore stays in the list, while the 17th distinct address pushes
    // out the oldest one.
    if (it != addresses_.end()) addresses_.erase(it);
    addresses_.push_back(address);
    if (addresses_.size() > kMaxPhones) addresses_.pop_front();
}

bool KnownPhones::Contains(uint32_t address) const {
    std::lock_guard guard(lock_);
    return address != 0 && std::find(addresses_.begin(), addresses_.end(), address) != addresses_.end();
}

}  // namespace vantric::service
