// The service watch: the first look and every change are reported, in order, and a nudge
// (a failed request) makes it look again at once, long before its period ends.
#include "app/shell/service_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

// Far beyond the test: every look after the first comes from a nudge.
constexpr int kLongPeriodMs = 3600 * 1000;

class Reports {
public:
    void Add(bool present) {
        std::lock_guard guard(lock_);
        seen_.push_back(present);
        changed_.notify_all();
    }
    // The reports once there are `count` (or all there are after 20 s).
    std::vector<bool> WaitFor(size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, 20s, [&] { return seen_.size() >= count; });
        return seen_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<bool> seen_;
};

TEST(ServiceWatch, ReportsEachChangeOnceAndLooksAgainWhenNudged) {
    std::atomic<bool> present{false};
    std::atomic<int> looks{0};
    Reports reports;
    app::ServiceWatch watch(
        [&] {
            ++looks;
            return present.load();
        },
        kLongPeriodMs);
    ASSERT_TRUE(watch.Start([&](bool now) { reports.Add(now); }));
    EXPECT_EQ(reports.WaitFor(1), std::vector<bool>({false}));

    const struct {
        bool present;
        std::vector<bool> reported;
    } steps[] = {
        {true, {false, true}},
        {true, {false, true}},  // no change: nothing new
        {false, {false, true, false}},
        {true, {false, true, false, true}},
    };
    int nudges = 0;
    for (const auto& step : steps) {
        present = step.present;
        watch.Nudge();
        ++nudges;
        // Each nudge is one more look; its report, if any, comes before the look after it.
        for (auto end = std::chrono::steady_clock::now() + 20s; looks.load() < 1 + nudges;) {
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "no look after a nudge";
            std::this_thread::yield();
        }
        EXPECT_EQ(reports.WaitFor(step.reported.size()), step.reported);
    }
}

}  // namespace
}  // namespace vantric::test
