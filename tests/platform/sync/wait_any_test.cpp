/*
 * Tests WaitAny, which waits on a list of Event objects and file descriptors and returns the index
 * of a ready one, kWaitTimeout or kWaitFailed. An auto-reset event that WaitAny reports is
 * consumed, and when several items are ready the lowest index wins. The cross-thread and
 * cross-process cases first see through /proc that the waiter sleeps in poll before they set the
 * event or end the child, so they cover waking a sleeping WaitAny.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sync/event.h"
#include "platform/sync/wait_any.h"
#include "tests/support/child_process.h"
#include "tests/support/thread_state.h"
#include "tests/support/wait_until.h"

namespace vantric::platform {
namespace {

using namespace std::chrono_literals;

// Ends once the test's main thread sleeps in its wait for this process.
VANTRIC_CHILD_ROLE(sync_exit_for_its_waiter) {
    // Ending only after the parent sleeps in poll makes the pidfd become readable during that
    // wait, not before it.
    return test::WaitUntilInSyscall(test::ProcFolderOfProcess(getppid()), SYS_poll) ? 0 : 1;
}

// Closes its descriptor when destroyed and leaves negative values alone, so a failed pidfd_open
// needs no special case.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }

private:
    int fd_;
};

TEST(SyncWaitAny, ReportsTheReadyEventAndTakesAnAutoResetSignal) {
    Event first(false, false);
    Event second(false, false);
    ASSERT_TRUE(second.Set());
    EXPECT_EQ(WaitAny({first, second}, 1000), 1);
    // Reporting index 1 took the auto-reset signal, so a later zero wait on the same pair times
    // out.
    EXPECT_EQ(second.Wait(0), WaitStatus::Timeout);  // consumed by WaitAny
    EXPECT_EQ(WaitAny({first, second}, 0), kWaitTimeout);
}

TEST(SyncWaitAny, LowestReadyIndexWinsAndManualEventsStaySet) {
    Event manual(true, true);
    Event automatic(false, true);
    // automatic sits at index 0 and is ready, so it wins the first call and is consumed; after
    // that only manual is ready, and being manual-reset it stays ready for each later call.
    EXPECT_EQ(WaitAny({automatic, manual}, 0), 0);
    EXPECT_EQ(WaitAny({automatic, manual}, 0), 1);
    EXPECT_EQ(WaitAny({automatic, manual}, 0), 1);
    EXPECT_EQ(manual.Wait(0), WaitStatus::Signalled);
}

TEST(SyncWaitAny, WakesWhenAnEventIsSetFromAnotherThread) {
    Event stop(true, false);
    Event data(false, false);
    // Set once this thread sleeps in its wait.
    const pid_t waiter = static_cast<pid_t>(syscall(SYS_gettid));
    std::thread setter([&] {
        EXPECT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(waiter), SYS_poll));
        data.Set();
    });
    EXPECT_EQ(WaitAny({stop, data}, 20000), 1);
    setter.join();
}

TEST(SyncWaitAny, SocketBecomesReady) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Descriptor reader(pair[0]), writer(pair[1]);
    Event stop(true, false);
    // With nothing written the zero wait times out; one byte written makes the reader ready at
    // index 1.
    EXPECT_EQ(WaitAny({stop, WaitItem::Descriptor(reader.get())}, 0), kWaitTimeout);
    ASSERT_EQ(write(writer.get(), "x", 1), 1);
    EXPECT_EQ(WaitAny({stop, WaitItem::Descriptor(reader.get())}, 5000), 1);
}

TEST(SyncWaitAny, PidfdOfAChildBecomesReadyWhenItEnds) {
    test::ChildProcess child("sync_exit_for_its_waiter");
    // A pidfd becomes readable when its process ends.
    Descriptor pidfd(static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0)));
    ASSERT_GE(pidfd.get(), 0);
    Event stop(true, false);
    EXPECT_EQ(WaitAny({stop, WaitItem::Descriptor(pidfd.get())}, 10000), 1);
    EXPECT_EQ(child.Wait(), 0);
}

TEST(SyncWaitAny, OneAutoResetSignalGoesToOneOfTwoWaiters) {
    Event event(false, false);
    Event never(true, false);
    std::atomic<int> released{0};
    // Both sleep in their waits before the signal; the one left without it waits out its second.
    std::atomic<pid_t> tids[2] = {0, 0};
    const auto wait = [&](int i) {
        tids[i] = static_cast<pid_t>(syscall(SYS_gettid));
        // A waiter counts itself released only when index 1 comes back; the other waiter times out
        // after 1000 ms.
        released += WaitAny({never, event}, 1000) == 1;
    };
    std::thread a(wait, 0);
    std::thread b(wait, 1);
    for (const std::atomic<pid_t>& tid : tids) {
        // Spins until the thread has published its id, so its /proc entry can be read.
        EXPECT_TRUE(test::WaitUntil([&] { return tid.load() != 0; }));
        EXPECT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(tid.load()), SYS_poll));
    }
    EXPECT_TRUE(event.Set());
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 1);
}

TEST(SyncWaitAny, ClosedDescriptorFails) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    close(pair[0]);
    close(pair[1]);
    // Both a closed descriptor and -1 give kWaitFailed, even with a zero time-out.
    EXPECT_EQ(WaitAny({WaitItem::Descriptor(pair[0])}, 0), kWaitFailed);
    EXPECT_EQ(WaitAny({WaitItem::Descriptor(-1)}, 0), kWaitFailed);
}

}  // namespace
}  // namespace vantric::platform
