// Opening the parts of the helper that talk to the X display. The server now and then turns
// a new connection away while it is busy (often just as the session starts), so a part whose
// display does not answer is opened again after a pause that grows from 100 ms to 2 s, for
// up to 30 s in all, and the wait is reported once per start.
#pragma once

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/log.h"

namespace vantric::capture {

struct DisplayRetry {
    std::chrono::milliseconds firstPause{100};
    std::chrono::milliseconds maxPause{2000};
    std::chrono::milliseconds giveUpAfter{30000};
};

// Whether an open failed because the display did not answer (other failures are final).
inline bool DisplayDidNotAnswer(const std::string& error) { return error.starts_with("cannot open X display"); }

// `open(displayName, error)` until it gives a part, fails for another reason, or the time
// is up; `reported` is set once the wait was logged, so later parts do not log it again.
template <typename Open>
auto OpenWithDisplayRetry(const Open& open, std::string_view displayName, std::string& error, bool& reported,
                          const DisplayRetry& retry = {}) {
    const auto giveUp = std::chrono::steady_clock::now() + retry.giveUpAfter;
    auto pause = retry.firstPause;
    for (;;) {
        auto part = open(displayName, error);
        if (part || !DisplayDidNotAnswer(error) || std::chrono::steady_clock::now() + pause > giveUp) return part;
        if (!reported) {
            VLOG_WARN(
                "capture", "%s; trying again for up to %lld s", error.c_str(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(retry.giveUpAfter).count()));
            reported = true;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, retry.maxPause);
    }
}

}  // namespace vantric::capture
