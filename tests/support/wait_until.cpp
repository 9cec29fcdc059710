/*
 * Polls a condition every 10 ms until it holds or a deadline passes.
 */
#include "tests/support/wait_until.h"

#include <thread>

namespace vantric::test {

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        // The condition is always asked at least once, so a zero limit still succeeds when it
        // already holds.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vantric::test
