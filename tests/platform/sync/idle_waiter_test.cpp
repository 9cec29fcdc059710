#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/idle_waiter.h"

namespace vantric::platform {
namespace {

using namespace std::chrono_literals;

// Producers are told to signal only between the consumer's PrepareToSleep and Woke.
TEST(SyncIdleWaiter, ProducersSignalOnlyWhileTheConsumerMaySleep) {
    IdleWaiter waiter;
    EXPECT_FALSE(waiter.Stored());
    waiter.PrepareToSleep();
    EXPECT_TRUE(waiter.Stored());
    EXPECT_TRUE(waiter.Stored());
    waiter.Woke();
    EXPECT_FALSE(waiter.Stored());
}

// A few producers hand items to one consumer that follows the hand-over, now in bursts that
// keep it looking, now with pauses that let it sleep: every item arrives, and no wait for
// the event runs out while one is queued.
TEST(SyncIdleWaiter, EveryItemReachesTheConsumer) {
    constexpr int kProducers = 3;
    constexpr int kItems = 4000;
    IdleWaiter waiter;
    Event wake(false, false);
    std::mutex lock;
    std::deque<int> queue;
    const auto take = [&](int& item) {
        std::lock_guard guard(lock);
        if (queue.empty()) return false;
        item = queue.front();
        queue.pop_front();
        return true;
    };

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                {
                    std::lock_guard guard(lock);
                    queue.push_back(p);
                }
                if (waiter.Stored()) wake.Set();
                if (i % 50 == 49) std::this_thread::sleep_for(200us);
            }
        });
    }
    std::vector<int> received(kProducers, 0);
    int item = 0;
    int total = 0;
    bool stalled = false;
    while (total < kProducers * kItems && !stalled) {
        if (waiter.Spin([&] { return take(item); })) {
            ++received[item];
            ++total;
            continue;
        }
        waiter.PrepareToSleep();
        const bool queued = take(item);
        stalled = !queued && wake.Wait(10000) != WaitStatus::Signalled;
        waiter.Woke();
        if (queued) {
            ++received[item];
            ++total;
        }
    }
    for (std::thread& producer : producers) producer.join();
    EXPECT_FALSE(stalled) << "an item was stored without waking the consumer";
    EXPECT_EQ(received, std::vector<int>(kProducers, kItems));
}

}  // namespace
}  // namespace vantric::platform
