// The rate limit of requests for the desktop, on a clock the test sets.
#include "service/core/phone/sender_rate_limit.h"

#include <gtest/gtest.h>

namespace vantric::service {
namespace {

TEST(SenderRateLimitTest, ABurstThenOneASecondPerSender) {
    SenderRateLimit limit;
    constexpr uint32_t kA = 1, kB = 2;
    int allowed = 0;
    for (int i = 0; i < 100; ++i) allowed += limit.Allow(kA, 0);
    EXPECT_EQ(allowed, SenderRateLimit::kBurst);
    EXPECT_TRUE(limit.Allow(kB, 0));  // another sender has its own
    EXPECT_FALSE(limit.Allow(kA, SenderRateLimit::kRefillMs - 1));
    EXPECT_TRUE(limit.Allow(kA, SenderRateLimit::kRefillMs));
    EXPECT_FALSE(limit.Allow(kA, SenderRateLimit::kRefillMs));
    // A long pause gives a burst back, never more.
    allowed = 0;
    for (int i = 0; i < 100; ++i) allowed += limit.Allow(kA, 1000 * SenderRateLimit::kRefillMs);
    EXPECT_EQ(allowed, SenderRateLimit::kBurst);
}

TEST(SenderRateLimitTest, TheSendersKeptAreBounded) {
    SenderRateLimit limit;
    for (int i = 0; i < SenderRateLimit::kBurst; ++i) ASSERT_TRUE(limit.Allow(7, 0));
    EXPECT_FALSE(limit.Allow(7, 0));
    for (uint32_t s = 100; s < 100 + SenderRateLimit::kMaxSenders; ++s) limit.Allow(s, 0);
    EXPECT_TRUE(limit.Allow(7, 0));  // pushed out, it starts afresh
}

}  // namespace
}  // namespace vantric::service
