// The download's progress clock: the last figures go out before it stops, also when they
// come while earlier figures are still being sent.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "service/core/games/progress_clock.h"
#include "tests/support/thread_state.h"

namespace vantric::service {
namespace {

TEST(ProgressClockTest, FiguresThatComeWhileOthersGoOutAreSentBeforeItStops) {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<uint64_t> sent;
    bool release = false;
    auto clock = std::make_unique<ProgressClock>(std::chrono::hours(1), [&](uint64_t done, uint64_t) {
        std::unique_lock guard(lock);
        sent.push_back(done);
        changed.notify_all();
        if (sent.size() == 1) changed.wait(guard, [&] { return release; });
    });
    clock->Update(1, 10);
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return !sent.empty(); });
    }
    // While the first figures go out: the last ones, and the download is over.
    clock->Update(10, 10);
    std::atomic<pid_t> stopperId{0};
    std::thread stopper([&] {
        stopperId = static_cast<pid_t>(::syscall(SYS_gettid));
        clock.reset();
    });
    while (stopperId.load() == 0) std::this_thread::yield();
    // The stop has been asked for once the stopper waits for the clock's thread to end.
    EXPECT_TRUE(vantric::test::WaitUntilInSyscall(vantric::test::ProcFolderOfThread(stopperId), SYS_futex));
    {
        std::lock_guard guard(lock);
        release = true;
    }
    changed.notify_all();
    stopper.join();
    EXPECT_EQ(sent, (std::vector<uint64_t>{1, 10}));
}

}  // namespace
}  // namespace vantric::service
