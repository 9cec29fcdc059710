// Log lines that outside input (phones, peers, pipe clients) can set off, under a rate
// limit of their own call site: at most kBurst lines in each window of kWindowMs. The lines
// held back are counted and reported just before the next line that is let through.
#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>

#include "base/log.h"

namespace vantric {

class LogRateLimit {
public:
    static constexpr uint32_t kBurst = 10;
    static constexpr int64_t kWindowMs = 10000;

    // True when a line may be written at nowMs (a monotonic clock); heldBack is then the
    // number of lines left out since the last one written.
    bool Allow(int64_t nowMs, uint32_t& heldBack) {
        std::lock_guard lock(lock_);
        if (!started_ || nowMs - windowStart_ >= kWindowMs) {
            started_ = true;
            windowStart_ = nowMs;
            lines_ = 0;
        }
        if (lines_ >= kBurst) {
            ++heldBack_;
            return false;
        }
        ++lines_;
        heldBack = heldBack_;
        heldBack_ = 0;
        return true;
    }

    static int64_t NowMs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    }

private:
    std::mutex lock_;
    bool started_ = false;
    int64_t windowStart_ = 0;
    uint32_t lines_ = 0;
    uint32_t heldBack_ = 0;
};

}  // namespace vantric

#define VLOG_LIMITED(level, component, ...)                                                                  \
    do {                                                                                                     \
        static ::vantric::LogRateLimit vlogLimit;                                                            \
        uint32_t vlogHeldBack = 0;                                                                           \
        if (vlogLimit.Allow(::vantric::LogRateLimit::NowMs(), vlogHeldBack)) {                               \
            if (vlogHeldBack > 0)                                                                            \
                ::vantric::Log(level, component, "%u more lines like the next were left out", vlogHeldBack); \
            ::vantric::Log(level, component, __VA_ARGS__);                                                   \
        }                                                                                                    \
    } while (0)
#define VLOG_WARN_LIMITED(component, ...) VLOG_LIMITED(::vantric::LogLevel::Warning, component, __VA_ARGS__)
#define VLOG_INFO_LIMITED(component, ...) VLOG_LIMITED(::vantric::LogLevel::Info, component, __VA_ARGS__)
