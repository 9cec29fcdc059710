/*
 * Tests NamedMutex across processes, with a named auto-reset event that the child sets to report
 * that it holds the mutex. The fixture creates both objects under unique names before each test,
 * and the sync_mutex_holder role opens them by name in a child. The tests cover time-outs while
 * another process holds the lock, the Abandoned status after an owner dies or exits while holding
 * it, recursive locking by the owning thread, and objects of one kind refusing to open as the
 * other.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>

#include <thread>

#include "platform/sync/named_event.h"
#include "platform/sync/named_mutex.h"
#include "tests/platform/sync/test_support.h"
#include "tests/support/child_process.h"

namespace vantric::platform {
namespace {

// args: mutex name, event name, "exit" or "hold". Locks the mutex, sets the event, then
// either returns with the mutex held (its owner ends) or sleeps until killed.
VANTRIC_CHILD_ROLE(sync_mutex_holder) {
    auto mutex = NamedMutex::OpenExisting(args.at(0));
    auto locked = NamedEvent::OpenExisting(args.at(1));
    if (!mutex || !locked) return 2;
    if (mutex->Lock(5000) != LockStatus::Acquired) return 3;
    // The event is set only after the lock is taken, so the parent's Wait on it marks the moment
    // the child owns the mutex.
    locked->Set();
    if (args.at(2) == "exit") return 0;
    // The parent kills the child during this sleep; exit 4 means the child woke first.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 4;
}

class SyncNamedMutexTest : public testing::Test {
protected:
    void SetUp() override {
        mutex_ = NamedMutex::CreateOrOpen(*mutexName_);
        // Auto-reset and unset, so each Set by a child is taken by one Wait in the parent.
        locked_ = NamedEvent::CreateOrOpen(*eventName_, false, false);
        ASSERT_TRUE(mutex_ && locked_);
    }

    test::UniqueSharedName mutexName_{"mutex"};
    test::UniqueSharedName eventName_{"locked"};
    std::optional<NamedMutex> mutex_;
    std::optional<NamedEvent> locked_;
};

TEST_F(SyncNamedMutexTest, OtherProcessTimesOutWhileHeldThenGetsIt) {
    ASSERT_EQ(mutex_->Lock(0), LockStatus::Acquired);
    test::ChildProcess child("sync_mutex_holder", {*mutexName_, *eventName_, "exit"});
    // While this process holds the mutex the child cannot get it, so no Set arrives within 200 ms;
    // after Unlock the child's Lock(5000) succeeds and it sets the event.
    EXPECT_EQ(locked_->Wait(200), WaitStatus::Timeout);
    ASSERT_TRUE(mutex_->Unlock());
    EXPECT_EQ(locked_->Wait(10000), WaitStatus::Signalled);
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(SyncNamedMutexTest, OwnerThatEndsLeavesItAbandonedThenUsable) {
    // "hold": killed by SIGKILL while holding; "exit": ends normally, having closed it held.
    for (const char* how : {"hold", "exit"}) {
        SCOPED_TRACE(how);
        const bool killed = std::string(how) == "hold";
        test::ChildProcess child("sync_mutex_holder", {*mutexName_, *eventName_, how});
        ASSERT_EQ(locked_->Wait(10000), WaitStatus::Signalled);
        if (killed) {
            // The child is still alive here and holds the mutex, so Lock(0) times out.
            EXPECT_EQ(mutex_->Lock(0), LockStatus::Timeout);
            child.Kill(SIGKILL);
        }
        EXPECT_EQ(child.Wait(), killed ? 128 + SIGKILL : 0);
        // In both cases the owner ended while holding the mutex, so the next Lock reports
        // Abandoned yet still takes it, as the Unlock that follows succeeds; the Lock after that
        // is an ordinary Acquired.
        EXPECT_EQ(mutex_->Lock(5000), LockStatus::Abandoned);
        ASSERT_TRUE(mutex_->Unlock());
        EXPECT_EQ(mutex_->Lock(0), LockStatus::Acquired);
        ASSERT_TRUE(mutex_->Unlock());
    }
}

TEST_F(SyncNamedMutexTest, OwnerThreadMayLockAgain) {
    ASSERT_EQ(mutex_->Lock(0), LockStatus::Acquired);
    // The owning thread locks twice, so one Unlock leaves the mutex held once and another thread's
    // Lock(0) times out.
    ASSERT_EQ(mutex_->Lock(0), LockStatus::Acquired);
    ASSERT_TRUE(mutex_->Unlock());
    LockStatus other = LockStatus::Failed;
    std::thread([&] { other = mutex_->Lock(0); }).join();
    EXPECT_EQ(other, LockStatus::Timeout);  // still held once
    ASSERT_TRUE(mutex_->Unlock());
#if !defined(__SANITIZE_THREAD__)    // which reports the misuse itself
    EXPECT_FALSE(mutex_->Unlock());  // not held any more
#endif
}

TEST_F(SyncNamedMutexTest, KindsDoNotMix) {
    // Each open checks the object's kind, so an event's name does not open as a mutex, nor the
    // other way round.
    EXPECT_FALSE(NamedEvent::OpenExisting(*mutexName_).has_value());
    EXPECT_FALSE(NamedMutex::OpenExisting(*eventName_).has_value());
    EXPECT_TRUE(NamedMutex::OpenExisting(*mutexName_).has_value());
}

}  // namespace
}  // namespace vantric::platform
