// The block inside a named event or mutex file, and the robust lock and futex waits on it.
// Waiters sleep on a futex word rather than a process-shared condition variable: glibc's
// condition variable hangs its next broadcast once a waiting process has died, while a
// futex keeps no state for a waiter that is gone.
#pragma once

#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/sync/shared_file.h"

#include "platform/sync/wait_status.h"

namespace vantric::platform {

enum class SharedSyncKind : uint32_t { Event = 1, Mutex = 2 };

constexpr uint32_t kSharedSyncMagic = 0x43595356;  // "VSYC"

struct SharedSyncBlock {
    uint32_t magic;
    SharedSyncKind kind;
    uint32_t manualReset;
    uint32_t signalled;
    uint32_t generation;  // futex word: advanced by every Set
    uint32_t waiters;     // auto-reset: processes and threads inside Wait
    uint32_t handoffs;    // auto-reset: Sets handed to a waiter that has not taken it yet
    uint32_t resets;      // futex word: advanced by every Reset
    pthread_mutex_t mutex;
    // Event: who set it last (a pid of 0: never set).
    uint32_t setterUid;
    int32_t setterPid;
};

// Opens the named event or mutex file of the given kind; nullopt when absent or invalid (logged).
std::optional<SharedMapping> OpenSyncObject(std::string_view name, SharedSyncKind kind);
// Opens the object, or creates it with `init` filling its block (magic and kind are set here).
std::optional<SharedMapping> CreateOrOpenSyncObject(std::string_view name, SharedSyncKind kind,
                                                    const SharedObjectAccess& access, OnExisting onExisting,
                                                    const std::function<bool(SharedSyncBlock*)>& init);

// Initialises a robust process-shared mutex in shared memory.
bool InitSharedMutex(pthread_mutex_t* mutex, bool recursive);

// An absolute CLOCK_MONOTONIC time, or none for "no limit".
using Deadline = std::optional<timespec>;
Deadline DeadlineAfter(int timeoutMs);

// Locks, making the mutex consistent again when its last owner died holding it.
LockStatus LockShared(pthread_mutex_t* mutex, const Deadline& deadline);
bool UnlockShared(pthread_mutex_t* mutex);

// Sleeps while *word == expected, until woken or the deadline; false only on time-out.
bool FutexWait(uint32_t* word, uint32_t expected, const Deadline& deadline);
void FutexWake(uint32_t* word, int count);

}  // namespace vantric::platform
