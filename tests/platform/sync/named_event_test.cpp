/*
 * Tests NamedEvent, an event that processes share by name, by starting child processes from
 * VANTRIC_CHILD_ROLE entries and checking their exit codes. The child roles open the same name and
 * then wait on it, set it, or die while holding its internal lock. Before a test sets an event, it
 * uses WaitUntilInSyscall to see each waiter asleep in futex, so the test fixes the order of
 * waiting and setting instead of relying on timing. The tests cover manual- and auto-reset
 * behaviour, crashed lock holders and waiters, files of the wrong kind or an older block layout,
 * file modes and per-user access. Each name comes from UniqueSharedName, whose destructor removes
 * the shared object again.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sync/named_event.h"
#include "platform/sync/shared_sync.h"
#include "tests/platform/sync/test_support.h"
#include "tests/support/child_process.h"

namespace vantric::platform {
namespace {

// args: event name, time-out in ms. Exit 0 when signalled, 1 on time-out, 2 when absent.
VANTRIC_CHILD_ROLE(sync_event_waiter) {
    auto event = NamedEvent::OpenExisting(args.at(0));
    // A missing event gives exit 2, so the parent can tell absence apart from a time-out.
    if (!event) return 2;
    // The time-out text goes through stoi unchanged, so "-1" reaches Wait as -1; any status other
    // than Signalled, including a failure, gives exit 1.
    return event->Wait(std::stoi(args.at(1))) == WaitStatus::Signalled ? 0 : 1;
}

// args: user id, event name. Sets the event as that user: 0 when it could, 1 when refused.
VANTRIC_CHILD_ROLE(sync_event_setter_as_user) {
    const uid_t uid = static_cast<uid_t>(std::stoul(args.at(0)));
    // The group is changed before the user, because after setuid gives up root a later setgid
    // would be refused; the uid is also used as the gid. Exit 3 separates a failed switch from a
    // refused Set.
    if (setgid(uid) != 0 || setuid(uid) != 0) return 3;
    auto event = NamedEvent::OpenExisting(args.at(1));
    return event && event->Set() ? 0 : 1;
}

// args: event name. Sets it: 0 when it could.
VANTRIC_CHILD_ROLE(sync_event_setter) {
    auto event = NamedEvent::OpenExisting(args.at(0));
    return event && event->Set() ? 0 : 1;
}

// args: ping name, pong name. Waits for ping, then sets pong.
VANTRIC_CHILD_ROLE(sync_event_ponger) {
    auto ping = NamedEvent::OpenExisting(args.at(0));
    auto pong = NamedEvent::OpenExisting(args.at(1));
    if (!ping || !pong) return 2;
    if (ping->Wait(10000) != WaitStatus::Signalled) return 1;
    return pong->Set() ? 0 : 3;
}

// args: event name. Dies by SIGKILL while holding the event's internal lock.
VANTRIC_CHILD_ROLE(sync_event_die_locked) {
    // Opens the raw shared block instead of a NamedEvent, so the child can take the block's mutex
    // directly and leave it locked.
    auto mapping = OpenSyncObject(args.at(0), SharedSyncKind::Event);
    if (!mapping) return 2;
    auto* block = static_cast<SharedSyncBlock*>(mapping->data());
    if (LockShared(&block->mutex, std::nullopt) != LockStatus::Acquired) return 3;
    // SIGKILL ends the process with no chance to unlock, so the mutex stays owned by a dead
    // process; return 4 is reached only if raise returns.
    raise(SIGKILL);
    return 4;
}

bool EventFileExists(const std::string& name) {
    // Uses stat on the path that SharedObjectPath maps the name to; a name with no path counts as
    // absent.
    auto path = SharedObjectPath(name);
    struct stat info {};
    return path && stat(path->c_str(), &info) == 0;
}

TEST(SyncNamedEvent, OpenExistingOfAnAbsentNameGivesNone) {
    test::UniqueSharedName name("absent");
    EXPECT_FALSE(NamedEvent::OpenExisting(*name).has_value());
    EXPECT_TRUE(NamedEvent::Unlink(*name));  // removing an absent name is not an error
}

TEST(SyncNamedEvent, SetInOneProcessWakesTheOther) {
    test::UniqueSharedName ping("ping"), pong("pong");
    // The second argument picks manual reset and the third the initial state: ping is auto-reset
    // and unset, pong is manual-reset and unset.
    auto pingEvent = NamedEvent::CreateOrOpen(*ping, false, false);
    auto pongEvent = NamedEvent::CreateOrOpen(*pong, true, false);
    ASSERT_TRUE(pingEvent && pongEvent);

    // The child may still be starting when ping is set; an auto-reset event stays set until a wait
    // takes it, so that Set is not lost.
    test::ChildProcess child("sync_event_ponger", {*ping, *pong});
    ASSERT_TRUE(pingEvent->Set());
    EXPECT_EQ(pongEvent->Wait(10000), WaitStatus::Signalled);
    EXPECT_EQ(child.Wait(), 0);
}

TEST(SyncNamedEvent, ChildWaitsForTheParentsSet) {
    test::UniqueSharedName name("quit");
    // Mode 0666 with no owner given; the check below masks with 07777, so the setuid, setgid and
    // sticky bits must be clear as well.
    auto event = NamedEvent::CreateOrOpen(*name, true, false, {.mode = 0666, .ownerUid = std::nullopt});
    ASSERT_TRUE(event);
    struct stat info {};
    ASSERT_EQ(stat(SharedObjectPath(*name)->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0666u);

    test::ChildProcess waiter("sync_event_waiter", {*name, "10000"});
    // Seeing the child asleep in futex first makes sure this Set wakes a sleeper instead of being
    // found already set.
    ASSERT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfProcess(waiter.pid()), SYS_futex));
    ASSERT_TRUE(event->Set());
    EXPECT_EQ(waiter.Wait(), 0);
}

TEST(SyncNamedEvent, ManualSetThenResetReleasesEveryWaiter) {
    test::UniqueSharedName name("pulse");
    auto event = NamedEvent::CreateOrOpen(*name, true, false);
    ASSERT_TRUE(event);

    // Three child processes and two threads of this process wait at the same time, each through
    // its own handle.
    std::vector<std::unique_ptr<test::ChildProcess>> children;
    for (int i = 0; i < 3; ++i)
        children.push_back(
            std::make_unique<test::ChildProcess>("sync_event_waiter", std::vector<std::string>{*name, "10000"}));
    std::vector<std::thread> threads;
    // Ids start at 0, and the main thread spins until each thread has published its id before it
    // reads that thread's /proc entry.
    std::vector<std::atomic<pid_t>> tids(2);
    std::atomic<int> released{0};
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            auto own = NamedEvent::OpenExisting(*name);
            tids[i] = static_cast<pid_t>(syscall(SYS_gettid));
            if (own && own->Wait(10000) == WaitStatus::Signalled) ++released;
        });
    for (auto& child : children)
        ASSERT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfProcess(child->pid()), SYS_futex));
    for (auto& tid : tids) {
        while (tid.load() == 0) std::this_thread::yield();
        ASSERT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfThread(tid), SYS_futex));
    }

    // Reset follows Set at once. On a manual-reset event every waiter already asleep must still be
    // released, so released ends at 2 and every child exits 0, while the event itself ends unset
    // and Wait(0) times out.
    ASSERT_TRUE(event->Set());
    ASSERT_TRUE(event->Reset());

    for (auto& t : threads) t.join();
    EXPECT_EQ(released.load(), 2);
    for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
    EXPECT_EQ(event->Wait(0), WaitStatus::Timeout);
}

TEST(SyncNamedEvent, AutoResetReleasesOneWaiterPerSetEvenWhenResetFollows) {
    test::UniqueSharedName name("auto");
    auto event = NamedEvent::CreateOrOpen(*name, false, false);
    ASSERT_TRUE(event);
    // The waiter left unreleased ends by its time-out, which must outlast the other's
    // start-up: both are seen waiting before the event is set, even on a loaded machine.
    test::ChildProcess first("sync_event_waiter", {*name, "5000"});
    test::ChildProcess second("sync_event_waiter", {*name, "5000"});
    ASSERT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfProcess(first.pid()), SYS_futex));
    ASSERT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfProcess(second.pid()), SYS_futex));

    // One Set on an auto-reset event releases exactly one of the two sleepers, and the Reset right
    // after must not take that release back; the other waiter times out after 5000 ms and exits 1.
    ASSERT_TRUE(event->Set());
    ASSERT_TRUE(event->Reset());
    int firstCode = first.Wait();
    int secondCode = second.Wait();
    // Either child may be the one released, so the checks count one exit 0 and one exit 1 instead
    // of naming which.
    EXPECT_EQ((firstCode == 0) + (secondCode == 0), 1) << firstCode << " " << secondCode;
    EXPECT_EQ((firstCode == 1) + (secondCode == 1), 1);
    EXPECT_EQ(event->Wait(0), WaitStatus::Timeout);
}

TEST(SyncNamedEvent, AutoResetSetWithoutWaiterStaysUntilOneWaitTakesIt) {
    test::UniqueSharedName name("latched");
    auto event = NamedEvent::CreateOrOpen(*name, false, false);
    ASSERT_TRUE(event);
    // Two Sets with nobody waiting latch one signal, not two: the first Wait(0) takes it and the
    // second times out.
    ASSERT_TRUE(event->Set());
    ASSERT_TRUE(event->Set());
    EXPECT_EQ(event->Wait(0), WaitStatus::Signalled);
    EXPECT_EQ(event->Wait(0), WaitStatus::Timeout);
    ASSERT_TRUE(event->Set());
    // Reset clears a latched signal, so the 20 ms wait finds nothing.
    ASSERT_TRUE(event->Reset());
    EXPECT_EQ(event->Wait(20), WaitStatus::Timeout);
}

TEST(SyncNamedEvent, ProcessKilledHoldingTheLockDoesNotHangOthers) {
    test::UniqueSharedName name("ownerdead");
    auto event = NamedEvent::CreateOrOpen(*name, true, false);
    ASSERT_TRUE(event);
    test::ChildProcess child("sync_event_die_locked", {*name});
    // ChildProcess::Wait reports death by SIGKILL as 128 + 9 = 137; exits 2 or 3 would mean the
    // child never held the lock.
    ASSERT_EQ(child.Wait(), 128 + SIGKILL);

    // Set, Wait and Reset must get past the block mutex that the dead child left locked; each
    // finishing within its time-out shows they are not blocked by it.
    ASSERT_TRUE(event->Set());
    EXPECT_EQ(event->Wait(1000), WaitStatus::Signalled);
    ASSERT_TRUE(event->Reset());
    EXPECT_EQ(event->Wait(0), WaitStatus::Timeout);
}

TEST(SyncNamedEvent, WaitersThatDieLeaveLaterSetsWorking) {
    test::UniqueSharedName name("deadwaiter");
    auto event = NamedEvent::CreateOrOpen(*name, true, false);
    ASSERT_TRUE(event);
    // Three rounds cover several killed waiters in a row on the same event.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        {
            // With a time-out of -1 and a kill while asleep in futex, this waiter never returns by
            // itself.
            test::ChildProcess doomed("sync_event_waiter", {*name, "-1"});
            ASSERT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfProcess(doomed.pid()), SYS_futex));
            doomed.Kill(SIGKILL);
            doomed.Wait();
        }
        test::ChildProcess live("sync_event_waiter", {*name, "10000"});
        ASSERT_TRUE(test::WaitUntilInSyscall(test::ProcFolderOfProcess(live.pid()), SYS_futex));
        ASSERT_TRUE(event->Set());
        EXPECT_EQ(live.Wait(), 0);
        // Puts the manual-reset event back to unset, so the next round's doomed waiter sleeps
        // instead of returning at once.
        ASSERT_TRUE(event->Reset());
    }
}

TEST(SyncNamedEvent, AnExistingEventKeepsItsKindAndState) {
    test::UniqueSharedName name("existing");
    auto created = NamedEvent::CreateOrOpen(*name, true, true);
    // The name already exists, so the requested auto-reset and unset state are ignored: the event
    // stays manual-reset and set, and both Wait(0) calls succeed.
    auto reopened = NamedEvent::CreateOrOpen(*name, false, false);
    ASSERT_TRUE(created && reopened);
    EXPECT_EQ(reopened->Wait(0), WaitStatus::Signalled);
    EXPECT_EQ(reopened->Wait(0), WaitStatus::Signalled);  // still manual-reset
}

TEST(SyncNamedEvent, StaleOrForeignFilesAreRefusedOrReplaced) {
    test::UniqueSharedName name("stale");
    auto first = NamedEvent::CreateOrOpen(*name, true, false);  // makes sure the folder exists
    ASSERT_TRUE(first);
    ASSERT_TRUE(NamedEvent::Unlink(*name));
    EXPECT_FALSE(EventFileExists(*name));
    // Overwrites the unlinked path with plain text, giving a file in the shared folder that is not
    // an event block.
    std::ofstream(*SharedObjectPath(*name)) << "not an event";

    // Both opening and a plain CreateOrOpen refuse the foreign file. Only OnExisting::Replace
    // discards it and makes a new auto-reset event that starts set, shown by one Signalled
    // followed by a Timeout.
    EXPECT_FALSE(NamedEvent::OpenExisting(*name).has_value());
    EXPECT_FALSE(NamedEvent::CreateOrOpen(*name, true, false).has_value());
    auto fresh = NamedEvent::CreateOrOpen(*name, false, true, {}, OnExisting::Replace);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->Wait(0), WaitStatus::Signalled);
    EXPECT_EQ(fresh->Wait(0), WaitStatus::Timeout);
}

// An update without a restart of the machine leaves the event of the older build, whose block
// was shorter: it is made again rather than refused, and the setter is then recorded.
TEST(SyncNamedEvent, AnOlderBuildsEventIsMadeAgainAndTheSetterIsRecorded) {
    test::UniqueSharedName name("older");
    auto first = NamedEvent::CreateOrOpen(*name, true, false);  // makes sure the folder exists
    ASSERT_TRUE(first);
    ASSERT_TRUE(NamedEvent::Unlink(*name));
    // The first two words hold the magic and the event kind and the other 16 are zero;
    // CreateOrOpen must rebuild such a file instead of refusing it.
    const uint32_t older[18] = {kSharedSyncMagic, static_cast<uint32_t>(SharedSyncKind::Event)};
    std::ofstream(*SharedObjectPath(*name), std::ios::binary).write(reinterpret_cast<const char*>(older), sizeof older);

    auto event = NamedEvent::CreateOrOpen(*name, true, false);
    ASSERT_TRUE(event);
    // A rebuilt event has no recorded setter until someone sets it.
    EXPECT_FALSE(event->LastSetter().has_value());
    test::ChildProcess setter("sync_event_setter", {*name});
    ASSERT_EQ(setter.Wait(), 0);
    const std::optional<NamedEvent::Setter> recorded = event->LastSetter();
    ASSERT_TRUE(recorded.has_value());
    // The child runs as the same user, so the recorded uid equals this process's effective uid,
    // and the recorded pid is the child's.
    EXPECT_EQ(recorded->uid, geteuid());
    EXPECT_EQ(recorded->pid, setter.pid());
}

TEST(SyncNamedEvent, TimeoutWithoutSet) {
    test::UniqueSharedName name("timeout");
    auto event = NamedEvent::CreateOrOpen(*name, true, false);
    ASSERT_TRUE(event);
    // With a 50 ms time-out and no Set, the waiter exits 1.
    test::ChildProcess waiter("sync_event_waiter", {*name, "50"});
    EXPECT_EQ(waiter.Wait(), 1);
}

}  // namespace
}  // namespace vantric::platform

namespace vantric::platform {
namespace {

// Builds access settings for one owner; the mode defaults to 0600, which gives only the owner read
// and write.
SharedObjectAccess OwnedBy(uid_t uid, uint32_t mode = 0600) {
    SharedObjectAccess access;
    access.mode = mode;
    access.ownerUid = uid;
    return access;
}

TEST(SyncNamedEventAccess, OnlyTheOwningUserAndRootMaySetItAndTheOwnerCanBeHandedOver) {
    // The setter child must switch to other users, which only root may do.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as other users";
    test::UniqueSharedName name("owned");
    // Made open to everyone, as older installations left it; handing it over closes it.
    ASSERT_TRUE(NamedEvent::CreateOrOpen(*name, true, false, OwnedBy(65534, 0666)));
    // Handing the event to the same owner with the default mode narrows it from 0666 to 0600.
    ASSERT_TRUE(SetSharedObjectAccess(*name, OwnedBy(65534)));
    struct Case {
        std::optional<uid_t> handOverTo;
        uid_t setter;
        int exitCode;
    } cases[] = {{std::nullopt, 65534, 0}, {std::nullopt, 65533, 1}, {65533, 65533, 0}, {std::nullopt, 65534, 1}};
    for (const Case& c : cases) {
        if (c.handOverTo) {
            ASSERT_TRUE(SetSharedObjectAccess(*name, OwnedBy(*c.handOverTo)));
        }
        test::ChildProcess setter("sync_event_setter_as_user", {std::to_string(c.setter), *name});
        EXPECT_EQ(setter.Wait(), c.exitCode) << "uid " << c.setter;
    }
    struct stat info {};
    ASSERT_EQ(stat(SharedObjectPath(*name)->c_str(), &info), 0);
    // The final stat confirms the last hand-over: mode 0600 and owner 65533.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, 65533u);
}

}  // namespace
}  // namespace vantric::platform
