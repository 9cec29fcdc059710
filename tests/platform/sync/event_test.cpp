/*
 * Tests Event, a signal that threads wait on with a time-out, in manual-reset and auto-reset
 * kinds: its initial state, Set and Reset, timed waits, the release of waiting threads, and copies
 * made from a descriptor. An auto-reset event lets one Wait take the signal, while a manual-reset
 * one stays set until Reset. The Waiters helper starts threads and returns only once each of them
 * sleeps in poll, so a Set that follows cannot land before they are waiting.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/sync/event.h"
#include "tests/platform/sync/test_support.h"
#include "tests/support/wait_until.h"

namespace vantric::platform {
namespace {

using namespace std::chrono_literals;

// first and second are the results expected from two zero-time-out waits in a row.
struct InitialStateCase {
    bool manualReset;
    bool initialState;
    WaitStatus first;
    WaitStatus second;
};

TEST(SyncEvent, InitialStateAndResetKind) {
    const InitialStateCase cases[] = {
        {false, true, WaitStatus::Signalled, WaitStatus::Timeout},   // auto: one wait takes it
        {true, true, WaitStatus::Signalled, WaitStatus::Signalled},  // manual: stays set
        {false, false, WaitStatus::Timeout, WaitStatus::Timeout},
        {true, false, WaitStatus::Timeout, WaitStatus::Timeout},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "manual=" << c.manualReset << " initial=" << c.initialState);
        Event event(c.manualReset, c.initialState);
        ASSERT_TRUE(event.valid());
        EXPECT_EQ(event.Wait(0), c.first);
        EXPECT_EQ(event.Wait(0), c.second);
    }
}

TEST(SyncEvent, ResetClearsAndRepeatedSetsCountOnce) {
    for (bool manual : {false, true}) {
        Event event(manual, false);
        ASSERT_TRUE(event.Set());
        // Two Sets on a clear event add up to a single signal, so an auto-reset event is clear
        // again after one wait.
        ASSERT_TRUE(event.Set());
        ASSERT_TRUE(event.Reset());
        EXPECT_EQ(event.Wait(0), WaitStatus::Timeout);
        // Reset on an event that is already clear still reports success.
        ASSERT_TRUE(event.Reset());  // resetting a clear event is fine

        ASSERT_TRUE(event.Set());
        ASSERT_TRUE(event.Set());
        EXPECT_EQ(event.Wait(0), WaitStatus::Signalled);
        EXPECT_EQ(event.Wait(0), manual ? WaitStatus::Signalled : WaitStatus::Timeout);
    }
}

TEST(SyncEvent, TimeoutWaitsAtLeastTheGivenTime) {
    Event event(false, false);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(event.Wait(60), WaitStatus::Timeout);
    // A steady clock is used so a change of wall-clock time cannot shorten the measured wait.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
}

// Starts `count` threads that each wait (up to `waitMs`) and record what they got; returns
// once every one of them sleeps in poll.
class Waiters {
public:
    // Each thread stores its kernel thread id in tids before waiting, and the constructor reads
    // every id before returning, so no thread touches the local tids afterwards.
    Waiters(Event& event, int count, int waitMs = 5000) : results_(count) {
        std::vector<std::atomic<pid_t>> tids(count);
        for (int i = 0; i < count; ++i) {
            threads_.emplace_back([&, i, waitMs] {
                tids[i] = static_cast<pid_t>(syscall(SYS_gettid));
                results_[i] = event.Wait(waitMs);
                ++done_;
            });
        }
        for (auto& tid : tids) {
            EXPECT_TRUE(test::WaitUntil([&] { return tid.load() != 0; }));
            // A thread sleeping in poll is already inside Wait, which keeps the Set that follows
            // from arriving too early.
            EXPECT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(tid), SYS_poll));
        }
    }
    // Blocks until every thread's wait has ended, then returns the results by thread index.
    std::vector<WaitStatus> Join() {
        for (auto& t : threads_) t.join();
        return results_;
    }
    // How many waits have ended.
    int done() const { return done_.load(); }

private:
    std::vector<WaitStatus> results_;
    std::atomic<int> done_{0};
    std::vector<std::thread> threads_;
};

TEST(SyncEvent, ManualSetReleasesEveryWaiter) {
    Event event(true, false);
    Waiters waiters(event, 3);
    ASSERT_TRUE(event.Set());
    for (WaitStatus status : waiters.Join()) EXPECT_EQ(status, WaitStatus::Signalled);
}

TEST(SyncEvent, AutoSetReleasesOneWaiterPerSet) {
    Event event(false, false);
    Waiters waiters(event, 2);
    ASSERT_TRUE(event.Set());
    // The first signal is taken before the second is given.
    ASSERT_TRUE(test::WaitUntil([&] { return waiters.done() == 1; }));
    // The second Set comes only after one waiter has returned, so each Set meets exactly one
    // waiting thread.
    ASSERT_TRUE(event.Set());
    auto results = waiters.Join();
    EXPECT_EQ(results[0], WaitStatus::Signalled);
    EXPECT_EQ(results[1], WaitStatus::Signalled);
    EXPECT_EQ(event.Wait(0), WaitStatus::Timeout);  // both signals were taken
}

TEST(SyncEvent, OneAutoSetIsTakenByExactlyOneOfTwoWaiters) {
    Event event(false, false);
    // The one left without the signal waits out its second.
    Waiters waiters(event, 2, 1000);
    ASSERT_TRUE(event.Set());
    const std::vector<WaitStatus> results = waiters.Join();
    // Exactly one wait returns Signalled; the other waits out its 1000 ms and returns Timeout.
    EXPECT_EQ(std::count(results.begin(), results.end(), WaitStatus::Signalled), 1);
}

TEST(SyncEvent, CopyOfADescriptorSeesSignalsOfBothSides) {
    // The library's eventfd is made outside this layer; the copy shares its counter.
    Event original(false, false);
    ASSERT_TRUE(original.valid());
    // CopyOf makes a new descriptor on the same counter; the bool selects manual reset for the
    // copy.
    Event data = Event::CopyOf(original.fd(), false);
    ASSERT_TRUE(data.valid());
    EXPECT_NE(data.fd(), original.fd());
    ASSERT_TRUE(original.Set());
    EXPECT_EQ(data.Wait(0), WaitStatus::Signalled);
    EXPECT_EQ(original.Wait(0), WaitStatus::Timeout) << "the copy's wait took the signal";
    ASSERT_TRUE(data.Set());
    EXPECT_EQ(original.Wait(0), WaitStatus::Signalled);

    Event ended = Event::CopyOf(original.fd(), true);
    ASSERT_TRUE(original.Set());
    // A Set through the original is seen by the manual-reset copy twice, because its waits read
    // the signal without taking it.
    EXPECT_EQ(ended.Wait(0), WaitStatus::Signalled);
    EXPECT_EQ(ended.Wait(0), WaitStatus::Signalled) << "a manual-reset copy never takes the signal";

    // -1 is not a descriptor, so the copy is invalid.
    EXPECT_FALSE(Event::CopyOf(-1, false).valid());
}

}  // namespace
}  // namespace vantric::platform
