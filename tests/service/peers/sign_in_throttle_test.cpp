// Password attempts booked against their keys: free attempts, doubling delays, keys shared
// between attempts, a success starting afresh, a full queue and forgetting.
#include "service/remote/peers/sign_in_throttle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantric::service::test {
namespace {

using std::chrono::milliseconds;
using Clock = SignInThrottle::Clock;

struct Step {
    std::vector<std::string> keys;
    milliseconds at;                       // when the attempt is booked, from the start
    std::optional<milliseconds> expected;  // the booked turn from the start; nullopt: refused
    bool succeeds = false;
};

TEST(SignInThrottleTest, BooksEachAttemptBehindTheEarlierOnesOfItsKeys) {
    const std::vector<std::string> viewer = {"client 1", "address 7f000001"};
    const std::vector<std::string> otherClientSameAddress = {"client 2", "address 7f000001"};
    const std::vector<std::string> elsewhere = {"client 3", "address 7f000002"};
    const milliseconds d = SignInThrottle::kFirstDelay;
    const Step steps[] = {
        // Three free attempts, then 1, 2 and 4 delays, all sent at once.
        {viewer, milliseconds(0), milliseconds(0)},
        {viewer, milliseconds(0), milliseconds(0)},
        {viewer, milliseconds(0), milliseconds(0)},
        {viewer, milliseconds(0), milliseconds(0)},
        {viewer, milliseconds(0), d},
        {viewer, milliseconds(0), 3 * d},
        // Another client id from the same address queues behind them.
        {otherClientSameAddress, milliseconds(0), 7 * d},
        // Another address and client are not held up.
        {elsewhere, milliseconds(0), milliseconds(0)},
        // A right password starts its keys afresh.
        {elsewhere, milliseconds(10), milliseconds(10), true},
        {elsewhere, milliseconds(20), milliseconds(20)},
    };
    SignInThrottle throttle;
    const Clock::time_point start = Clock::now();
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        const std::optional<Clock::time_point> turn = throttle.Book(step.keys, start + step.at);
        ASSERT_EQ(turn.has_value(), step.expected.has_value()) << i;
        if (turn) {
            EXPECT_EQ(*turn - start, *step.expected) << i;
        }
        if (step.succeeds) throttle.Succeeded(step.keys);
    }
}

TEST(SignInThrottleTest, RefusesUncheckedBeyondTheLongestDelayAndForgetsIdleKeys) {
    const std::vector<std::string> keys = {"client 1"};
    SignInThrottle throttle;
    const Clock::time_point start = Clock::now();
    std::optional<Clock::time_point> turn;
    int booked = 0;
    while ((turn = throttle.Book(keys, start)) && booked < 100) ++booked;
    EXPECT_FALSE(turn) << "every attempt was booked";
    EXPECT_GT(booked, SignInThrottle::kFreeAttempts);
    // Still refused later, while the queue lies more than the longest delay ahead ...
    EXPECT_FALSE(throttle.Book(keys, start + SignInThrottle::kFirstDelay));
    // ... and booked again once its turn comes near; long after, the key starts afresh.
    const Clock::time_point later = start + std::chrono::hours(1);
    EXPECT_EQ(throttle.Book(keys, later), later);
    for (int i = 1; i < SignInThrottle::kFreeAttempts; ++i) EXPECT_EQ(throttle.Book(keys, later), later) << i;
}

}  // namespace
}  // namespace vantric::service::test
