// Waits for a condition that another thread or process brings about.
#pragma once

#include <chrono>
#include <thread>

namespace vantric::viewer::test {

// True once done() is; false when it is still false after `timeout`.
template <typename Predicate>
bool Eventually(Predicate done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace vantric::viewer::test
