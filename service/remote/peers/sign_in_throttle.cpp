/*
 * Counts password attempts per key in one mutex-guarded map. Book forgets stale keys and starts
 * the attempt at the latest `next` of its keys. It refuses when that is too far ahead, else bumps
 * each key's count and pushes its `next` back by DelayAfter. Succeeded erases the keys.
 */
#include "service/remote/peers/sign_in_throttle.h"

#include <algorithm>

namespace vantric::service {

// Attempts 1 to 3 are free, the 4th waits 1000 ms, the 5th 2000 and the 6th 4000. From the 10th
// on, the 60000 ms ceiling holds, and the loop stops there, so large counts cannot overflow.
std::chrono::milliseconds SignInThrottle::DelayAfter(int attempts) {
    if (attempts <= kFreeAttempts) return std::chrono::milliseconds(0);
    std::chrono::milliseconds delay = kFirstDelay;
    for (int i = kFreeAttempts + 1; i < attempts && delay < kMaxDelay; ++i) delay *= 2;
    return std::min(delay, kMaxDelay);
}

void SignInThrottle::Forget(Clock::time_point now) {
    std::erase_if(entries_, [now](const auto& entry) {
        // Only keys whose next time has passed and that have been idle over 15 minutes go, so a
        // pending delay is never forgotten.
        return entry.second.next <= now && now - entry.second.last > kForgetAfter;
    });
}

std::optional<SignInThrottle::Clock::time_point> SignInThrottle::Book(std::span<const std::string> keys,
                                                                      Clock::time_point now) {
    std::lock_guard guard(lock_);
    Forget(now);
    Clock::time_point slot = now;
    for (const std::string& key : keys) {
        const auto it = entries_.find(key);
        if (it != entries_.end()) slot = std::max(slot, it->second.next);
    }
    if (slot - now > kMaxDelay) return std::nullopt;
    for (const std::string& key : keys) {
        Entry& entry = entries_[key];
        ++entry.attempts;
        // Counted from the slot, not from now, so attempts booked side by side queue one behind
        // the other.
        entry.next = slot + DelayAfter(entry.attempts);
        entry.last = now;
    }
    while (entries_.size() > kMaxKeys) {
        // Evicts by the oldest booking time until at most kMaxKeys remain.
        const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.last < b.second.last;
        });
        entries_.erase(oldest);
    }
    return slot;
}

void SignInThrottle::Succeeded(std::span<const std::string> keys) {
    std::lock_guard guard(lock_);
    for (const std::string& key : keys) entries_.erase(key);
}

}  // namespace vantric::service
