// Limits password guessing across connections. Every password attempt counts against each
// of its keys (the peer's address, its client id) until one succeeds; after a few free
// attempts each further one is checked only after a delay that doubles up to a ceiling.
// Attempts made side by side queue up one behind the other.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace vantric::service {

class SignInThrottle {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int kFreeAttempts = 3;
    static constexpr std::chrono::milliseconds kFirstDelay{1000};
    static constexpr std::chrono::milliseconds kMaxDelay{60000};
    // A key with no attempt for this long starts afresh.
    static constexpr std::chrono::minutes kForgetAfter{15};
    // At most this many keys are remembered; beyond, the longest unused one is forgotten.
    static constexpr size_t kMaxKeys = 4096;

    // Books one attempt under every key: the time from which it may be checked, or nullopt
    // (nothing booked) when that lies more than kMaxDelay ahead.
    std::optional<Clock::time_point> Book(std::span<const std::string> keys, Clock::time_point now);
    // A right password: its keys start afresh.
    void Succeeded(std::span<const std::string> keys);

private:
    struct Entry {
        int attempts = 0;
        Clock::time_point next{};  // no attempt is checked before this
        Clock::time_point last{};  // when the last attempt was booked
    };

    static std::chrono::milliseconds DelayAfter(int attempts);
    void Forget(Clock::time_point now);

    std::mutex lock_;
    std::map<std::string, Entry> entries_;
};

}  // namespace vantric::service
