// One desktop app per user across real processes, and the bounded service check.
#include "app/shell/single_instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/shell/service_check.h"
#include "base/runtime_config.h"
#include "platform/process/exe_path.h"
#include "platform/process/spawn.h"
#include "platform/sync/named_event.h"
#include "tests/support/child_process.h"
#include "tests/support/wait_until.h"

namespace vantric::test {
namespace {

using namespace std::chrono_literals;

// args: folder, display. Exits with the first instance's answer: 1 stays, 2 yields (and this
// process then took the lock), 0 no answer.
VANTRIC_CHILD_ROLE(second_instance) {
    app::SingleInstance instance(args.at(0));
    // 10 marks the unexpected case in which this process got the lock itself.
    if (instance.Claim() != app::SingleInstance::Role::Second) return 10;
    switch (instance.AskFirst(args.at(1), true)) {
        case app::SingleInstance::Answer::Unreachable: return 0;
        case app::SingleInstance::Answer::Stays: return 1;
        case app::SingleInstance::Answer::Yields: break;
    }
    // After Yields, waits up to 20000 for the first instance to let go of the lock; 11 means it
    // never became first.
    return instance.ClaimWhenFree(20000) == app::SingleInstance::Role::First ? 2 : 11;
}

// Takes the lock and then blocks in pause() until a signal ends the process; returns 2 if another
// instance already held the lock.
VANTRIC_CHILD_ROLE(hold_instance) {
    app::SingleInstance instance(args.at(0));
    if (instance.Claim() != app::SingleInstance::Role::First) return 2;
    pause();
    return 0;
}

// Opens the existing ready event and sets it; returns 2 if the event is missing or cannot be set.
// RoleRunner starts this role in place of the checker.
VANTRIC_CHILD_ROLE(set_ready_event) {
    auto ready = platform::NamedEvent::OpenExisting(app::kServiceReadyEvent);
    return ready && ready->Set() ? 0 : 2;
}

TEST(SingleInstance, SecondProcessOnTheSameDisplayMakesTheFirstShowUp) {
    TempDir folder;
    app::SingleInstance first(folder.path());
    ASSERT_EQ(first.Claim(), app::SingleInstance::Role::First);
    std::atomic<int> shown{0};
    std::atomic<int> yielded{0};
    // Serves show-up requests for display ":1": the first callback runs when asked to show, and
    // the second runs with the new display when asked to yield.
    ASSERT_TRUE(first.ServeShowUp(
        ":1", [&] { ++shown; }, [&](const std::string&) { ++yielded; }));
    ChildProcess second("second_instance", {folder.path(), ":1"});
    // Exit code 1 means the first instance answered Stays, because the displays match.
    EXPECT_EQ(second.Wait(), 1);
    // shown is atomic and polled, since the callback need not have run by the time the child
    // exits.
    EXPECT_TRUE(WaitUntil([&] { return shown == 1; }, 20s));
    EXPECT_EQ(yielded, 0);
}

// The user's session moved to another display: the first instance yields and, once it has
// ended, the start on the new display holds the lock.
TEST(SingleInstance, ProcessOnAnotherDisplayTakesOver) {
    TempDir folder;
    // Held in a unique_ptr so the first instance can be destroyed partway through the test.
    auto first = std::make_unique<app::SingleInstance>(folder.path());
    ASSERT_EQ(first->Claim(), app::SingleInstance::Role::First);
    std::atomic<int> shown{0};
    // Guards yieldedTo, which the yield callback writes and the polling lambda reads.
    std::mutex lock;
    std::string yieldedTo;
    ASSERT_TRUE(first->ServeShowUp(
        ":1", [&] { ++shown; },
        [&](const std::string& display) {
            std::lock_guard guard(lock);
            yieldedTo = display;
        }));
    ChildProcess second("second_instance", {folder.path(), ":2"});
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard guard(lock);
            return !yieldedTo.empty();
        },
        20s));
    EXPECT_EQ(yieldedTo, ":2");
    // Destroying the first instance frees the lock, so the child's ClaimWhenFree returns First and
    // the child exits with 2.
    first.reset();  // the yielding instance ends
    EXPECT_EQ(second.Wait(), 2);
    // Nothing was shown, because a request from another display makes the first instance yield
    // instead.
    EXPECT_EQ(shown, 0);
}

TEST(SingleInstance, LockOfAKilledInstanceIsFree) {
    TempDir folder;
    ChildProcess holder("hold_instance", {folder.path()});
    app::SingleInstance late(folder.path());
    // The holder takes the lock soon after it starts; until then this process may get it.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Each probe is a fresh instance that is destroyed after the check, so a probe that
            // got First releases the lock again.
            app::SingleInstance probe(folder.path());
            return probe.Claim() == app::SingleInstance::Role::Second;
        },
        20s));
    // SIGKILL leaves the holder no chance to release anything; Claim returning First afterwards
    // shows a dead process leaves no lock behind.
    holder.Kill(SIGKILL);
    holder.Wait();
    EXPECT_EQ(late.Claim(), app::SingleInstance::Role::First);
}

TEST(SingleInstance, NoFirstInstanceToAsk) {
    TempDir folder;
    // No instance serves this folder, so there is nobody to answer.
    EXPECT_EQ(app::SingleInstance(folder.path()).AskFirst(":1", true), app::SingleInstance::Answer::Unreachable);
}

// Counts starts and returns a default handle, as if the checker could not be started.
class RefusingRunner : public app::CheckerRunner {
public:
    platform::ProcessHandle Start(const std::string&) override {
        ++starts;
        return {};
    }
    int starts = 0;
};

// Starts this test binary in a role instead of the checker.
class RoleRunner : public app::CheckerRunner {
public:
    explicit RoleRunner(std::string role) : role_(std::move(role)) {}
    // Ignores the checker path and runs this test binary in the given role, passing along the
    // whole environment.
    platform::ProcessHandle Start(const std::string&) override {
        platform::SpawnOptions options;
        options.path = platform::ExePath();
        options.arguments = {"--child-role", role_};
        for (char** e = environ; *e; ++e) options.environment.emplace_back(*e);
        return platform::Spawn(options);
    }

private:
    std::string role_;
};

TEST(ServiceCheck, NothingIsWaitedForWhenTheCheckerCannotStart) {
    RefusingRunner runner;
    app::ServiceCheckOptions options;
    options.checkerPath = "/nonexistent/QuorelPrecheck";
    options.checkerWaitMs = 500;
    options.readyWaitMs = 500;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(app::EnsureServiceRunning(runner, options), app::ServiceCheck::NotStarted);
    // The bound is far above the 500 set for each wait; it only shows that the check does not
    // hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    // The checker was tried exactly once.
    EXPECT_EQ(runner.starts, 1);
}

TEST(ServiceCheck, ReadyEventEndsTheWait) {
    RoleRunner runner("set_ready_event");
    app::ServiceCheckOptions options;
    options.checkerPath = "unused";
    options.checkerWaitMs = 60000;
    options.readyWaitMs = 60000;
    // Ready depends on the set_ready_event child setting kServiceReadyEvent; both waits allow
    // 60000.
    EXPECT_EQ(app::EnsureServiceRunning(runner, options), app::ServiceCheck::Ready);
}

}  // namespace
}  // namespace vantric::test
