/*
 * Implements named events on a SharedSyncBlock mapped from a shared file: every change happens
 * under the block's own mutex, and waiters sleep on futexes over two counters. Set bumps
 * generation and either marks the event signalled or, for an auto-reset event with an unserved
 * waiter, adds a handoff. Reset clears signalled and bumps resets. Wait picks its path by the
 * reset kind fixed at creation, and WaitUntilClear sleeps on resets.
 */
#include "platform/sync/named_event.h"

#include <unistd.h>

#include <climits>

#include "platform/sync/shared_sync.h"

namespace vantric::platform {
namespace {

// Holds the event's mutex for one short update; ok() is false when it could not be taken.
class BlockLock {
public:
    BlockLock(SharedSyncBlock* block, const Deadline& deadline)
        : block_(block), status_(LockShared(&block->mutex, deadline)) {}
    ~BlockLock() {
        if (ok()) UnlockShared(&block_->mutex);
    }
    BlockLock(const BlockLock&) = delete;
    BlockLock& operator=(const BlockLock&) = delete;

    // Abandoned counts as held: a process died inside an update, and the fields are used as they
    // stand.
    bool ok() const { return status_ == LockStatus::Acquired || status_ == LockStatus::Abandoned; }
    WaitStatus failure() const { return status_ == LockStatus::Timeout ? WaitStatus::Timeout : WaitStatus::Failed; }

private:
    SharedSyncBlock* block_;
    LockStatus status_;
};

WaitStatus WaitManual(SharedSyncBlock* block, const Deadline& deadline) {
    uint32_t start;
    {
        BlockLock lock(block, deadline);
        if (!lock.ok()) return lock.failure();
        if (block->signalled) return WaitStatus::Signalled;
        start = block->generation;
    }
    for (;;) {
        bool timedOut = !FutexWait(&block->generation, start, deadline);
        // The re-lock takes no deadline, so the result is still decided after the wait timed out;
        // a wake with generation unchanged loops back to sleep.
        BlockLock lock(block, std::nullopt);
        if (!lock.ok()) return WaitStatus::Failed;
        // Any Set since the wait began releases it, even if a Reset already followed.
        if (block->generation != start || block->signalled) return WaitStatus::Signalled;
        if (timedOut) return WaitStatus::Timeout;
    }
}

// Takes the event's signal for this waiter when there is one; called under the lock.
bool TakeAutoSignal(SharedSyncBlock* block) {
    // Handoffs come first: they were granted for waiters already asleep, while signalled is open
    // to any caller.
    if (block->handoffs > 0) {
        --block->handoffs;
        return true;
    }
    if (block->signalled) {
        block->signalled = 0;
        return true;
    }
    return false;
}

WaitStatus WaitAuto(SharedSyncBlock* block, const Deadline& deadline) {
    uint32_t start;
    {
        BlockLock lock(block, deadline);
        if (!lock.ok()) return lock.failure();
        if (TakeAutoSignal(block)) return WaitStatus::Signalled;
        // Counted under the lock so that Set can see a sleeper that still needs a handoff.
        ++block->waiters;
        start = block->generation;
    }
    for (;;) {
        bool timedOut = !FutexWait(&block->generation, start, deadline);
        BlockLock lock(block, std::nullopt);
        if (!lock.ok()) return WaitStatus::Failed;
        bool taken = TakeAutoSignal(block);
        if (taken || timedOut) {
            --block->waiters;
            return taken ? WaitStatus::Signalled : WaitStatus::Timeout;
        }
        // Another waiter took the signal first; waiting again from the current generation keeps
        // the Set already seen from ending the next sleep at once.
        start = block->generation;
    }
}

}  // namespace

std::optional<NamedEvent> NamedEvent::CreateOrOpen(std::string_view name, bool manualReset, bool initialState,
                                                   const SharedObjectAccess& access, OnExisting onExisting) {
    auto mapping = CreateOrOpenSyncObject(name, SharedSyncKind::Event, access, onExisting, [&](SharedSyncBlock* block) {
        block->manualReset = manualReset ? 1 : 0;
        block->signalled = initialState ? 1 : 0;
        return InitSharedMutex(&block->mutex, false);
    });
    if (!mapping) return std::nullopt;
    return NamedEvent(std::move(*mapping));
}

std::optional<NamedEvent> NamedEvent::OpenExisting(std::string_view name) {
    auto mapping = OpenSyncObject(name, SharedSyncKind::Event);
    if (!mapping) return std::nullopt;
    return NamedEvent(std::move(*mapping));
}

bool NamedEvent::Unlink(std::string_view name) { return UnlinkSharedObject(name); }

SharedSyncBlock* NamedEvent::block() const { return static_cast<SharedSyncBlock*>(mapping_.data()); }

bool NamedEvent::Set() {
    SharedSyncBlock* b = block();
    bool manual;
    {
        BlockLock lock(b, std::nullopt);
        if (!lock.ok()) return false;
        // With two waiters asleep and no handoffs, two Sets make two handoffs and a third sets
        // signalled; a later Reset clears only signalled.
        manual = b->manualReset != 0;
        // An auto-reset Set goes straight to a waiter when one is waiting without a signal yet,
        // so a Reset right after it cannot take it back.
        if (!manual && b->waiters > b->handoffs)
            ++b->handoffs;
        else
            b->signalled = 1;
        // Every Set moves generation, the word waiters sleep on, even when the event was already
        // set.
        ++b->generation;
        b->setterUid = geteuid();
        b->setterPid = getpid();
    }
    // The wake comes after the lock is released: a manual event wakes every sleeper, an auto event
    // wakes one to claim its handoff.
    FutexWake(&b->generation, manual ? INT_MAX : 1);
    return true;
}

std::optional<NamedEvent::Setter> NamedEvent::LastSetter() const {
    SharedSyncBlock* b = block();
    BlockLock lock(b, std::nullopt);
    // A setterPid of 0 means no Set has stored one yet.
    if (!lock.ok() || b->setterPid == 0) return std::nullopt;
    return Setter{b->setterUid, b->setterPid};
}

bool NamedEvent::Reset() {
    SharedSyncBlock* b = block();
    {
        BlockLock lock(b, std::nullopt);
        if (!lock.ok()) return false;
        b->signalled = 0;
        // resets is the futex word WaitUntilClear sleeps on; handoffs are left alone, so signals
        // already granted to waiters stand.
        ++b->resets;
    }
    FutexWake(&b->resets, INT_MAX);
    return true;
}

WaitStatus NamedEvent::WaitUntilClear(int timeoutMs) {
    SharedSyncBlock* b = block();
    const Deadline deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        uint32_t start;
        {
            BlockLock lock(b, deadline);
            if (!lock.ok()) return lock.failure();
            if (!b->signalled) return WaitStatus::Signalled;
            start = b->resets;
        }
        if (!FutexWait(&b->resets, start, deadline)) {
            BlockLock lock(b, std::nullopt);
            if (!lock.ok()) return WaitStatus::Failed;
            // After a timeout the state is checked once more, so a clear that came without a Reset
            // still reports Signalled.
            return b->signalled ? WaitStatus::Timeout : WaitStatus::Signalled;
        }
    }
}

WaitStatus NamedEvent::Wait(int timeoutMs) {
    SharedSyncBlock* b = block();
    Deadline deadline = DeadlineAfter(timeoutMs);
    // manualReset is written only by the creator's initialiser, so it is read here without the
    // lock.
    return b->manualReset ? WaitManual(b, deadline) : WaitAuto(b, deadline);
}

}  // namespace vantric::platform
