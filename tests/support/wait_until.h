// Waiting for a state that another thread or process brings about: the condition is asked
// again every few milliseconds until it holds or the time is up.
#pragma once

#include <chrono>
#include <functional>

namespace vantric::test {

// True once `done` answers true; false when it still answers false after `limit`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace vantric::test
