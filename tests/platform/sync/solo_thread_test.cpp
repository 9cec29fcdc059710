// A thread run again and again, one run at a time, waited for instead of joined.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "platform/sync/event.h"
#include "platform/sync/solo_thread.h"
#include "tests/support/child_process.h"
#include "tests/support/thread_state.h"

namespace vantric::platform {
namespace {

TEST(SoloThread, RunsNeverOverlapAndEachStartWaitsForTheRunBefore) {
    SoloThread solo;
    Event release(true, false);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    std::atomic<int> runs{0};
    auto body = [&] {
        const int now = ++inside;
        most = std::max(most.load(), now);
        release.Wait(kWaitForever);
        --inside;
        ++runs;
    };
    ASSERT_TRUE(solo.Start("solo one", body));
    std::atomic<pid_t> secondId{0};
    std::thread second([&] {
        secondId = static_cast<pid_t>(::syscall(SYS_gettid));
        EXPECT_TRUE(solo.Start("solo two", body));
    });
    while (secondId.load() == 0) std::this_thread::yield();
    // The second start sleeps until the first run ends, and no second run has begun.
    EXPECT_TRUE(vantric::test::WaitUntilInSyscall(vantric::test::ProcFolderOfThread(secondId), SYS_futex));
    EXPECT_EQ(inside.load(), 1) << "the second start did not wait for the first run";
    release.Set();
    second.join();
    solo.Wait();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(most.load(), 1);
}

TEST(SoloThread, WhatARunHoldsIsFreedBeforeItCountsAsEnded) {
    SoloThread solo;
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    ASSERT_TRUE(solo.Start("solo hold", [held = std::move(held)] { EXPECT_EQ(*held, 7); }));
    solo.Wait();
    EXPECT_TRUE(watch.expired());
}

// Under ThreadSanitizer a finished thread that was never joined or detached is reported at
// the end of the process (exit code 66): a run that has finished leaves none, also when the
// process then ends at once.
VANTRIC_CHILD_ROLE(solo_then_exit) {
    SoloThread solo;
    if (!solo.Start("solo end", [] {})) return 3;
    solo.Wait();
    // The sanitizer's own end waits a moment for threads still ending.
    std::fflush(nullptr);
    _exit(0);
}

TEST(SoloThread, AnAbruptEndAfterARunLeavesNothingUnjoined) {
    vantric::test::ChildProcess child("solo_then_exit");
    EXPECT_EQ(child.Wait(), 0);
}

}  // namespace
}  // namespace vantric::platform
