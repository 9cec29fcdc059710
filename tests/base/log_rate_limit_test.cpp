// The rate limit of log lines that outside input sets off: a burst per window, then
// silence, and the count of the lines left out with the next line written.
#include <gtest/gtest.h>

#include "base/log_limit.h"

namespace vantric {
namespace {

struct LimitCase {
    const char* name;
    int64_t at;  // when the line comes, in ms
    bool written;
    uint32_t heldBack;  // reported with a written line
};

TEST(LogRateLimitTest, BurstThenSilenceThenTheCount) {
    LogRateLimit limit;
    constexpr int64_t kWindow = LogRateLimit::kWindowMs;
    for (uint32_t i = 0; i < LogRateLimit::kBurst; ++i) {
        uint32_t held = 99;
        ASSERT_TRUE(limit.Allow(i, held));
        ASSERT_EQ(held, 0u);
    }
    const LimitCase cases[] = {
        {"over the burst", 100, false, 0},
        {"still the same window", kWindow - 1, false, 0},
        {"next window reports two left out", kWindow, true, 2},
        {"then counts afresh", kWindow + 1, true, 0},
    };
    for (const LimitCase& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t held = 0;
        EXPECT_EQ(limit.Allow(c.at, held), c.written);
        if (c.written) {
            EXPECT_EQ(held, c.heldBack);
        }
    }
}

}  // namespace
}  // namespace vantric
