#include "platform/sync/shared_sync.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/log.h"

namespace vantric::platform {
namespace {

std::optional<SharedMapping> Validated(SharedMapping mapping, const std::string& path, SharedSyncKind kind) {
    auto* block = static_cast<const SharedSyncBlock*>(mapping.data());
    if (mapping.size() != sizeof(SharedSyncBlock) || block->magic != kSharedSyncMagic || block->kind != kind) {
        VLOG_ERROR("sync", "%s is not a named %s of this program", path.c_str(),
                   kind == SharedSyncKind::Event ? "event" : "mutex");
        return std::nullopt;
    }
    return mapping;
}

// Locks with a deadline. ThreadSanitizer (GCC 12's libtsan) does not intercept
// pthread_mutex_clocklock: it would never see such a lock and would take the matching unlock
// for the unlock of an unlocked mutex. Under it the lock goes through pthread_mutex_timedlock,
// which it intercepts, with the time left moved onto the wall clock. It takes a timed lock as
// held only when the call returns 0: a lock taken over from an owner that died is told to it.
int LockUntil(pthread_mutex_t* mutex, const timespec& deadline) {
#if defined(__SANITIZE_THREAD__)
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    wall.tv_sec += deadline.tv_sec - now.tv_sec;
    wall.tv_nsec += deadline.tv_nsec - now.tv_nsec;
    if (wall.tv_nsec < 0) {
        wall.tv_sec -= 1;
        wall.tv_nsec += 1000000000L;
    } else if (wall.tv_nsec >= 1000000000L) {
        wall.tv_sec += 1;
        wall.tv_nsec -= 1000000000L;
    }
    const int rc = pthread_mutex_timedlock(mutex, &wall);
    if (rc == EOWNERDEAD) {
        __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
        __tsan_mutex_post_lock(mutex, __tsan_mutex_try_lock, 0);
    }
    return rc;
#else
    return pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
#endif
}

// An object of this kind made by an older build, whose block had another size.
bool IsOlderLayout(const SharedMapping& mapping, SharedSyncKind kind) {
    if (mapping.size() == sizeof(SharedSyncBlock) || mapping.size() < 2 * sizeof(uint32_t)) return false;
    const auto* words = static_cast<const uint32_t*>(mapping.data());
    return words[0] == kSharedSyncMagic && words[1] == static_cast<uint32_t>(kind);
}

}  // namespace

std::optional<SharedMapping> OpenSyncObject(std::string_view name, SharedSyncKind kind) {
    auto path = SharedObjectPath(name);
    if (!path) return std::nullopt;
    SharedFile file = OpenSharedFile(*path);
    if (file.error != 0) return std::nullopt;
    return Validated(std::move(file.mapping), *path, kind);
}

std::optional<SharedMapping> CreateOrOpenSyncObject(std::string_view name, SharedSyncKind kind,
                                                    const SharedObjectAccess& access, OnExisting onExisting,
                                                    const std::function<bool(SharedSyncBlock*)>& init) {
    auto path = SharedObjectPath(name);
    if (!path) return std::nullopt;
    auto fill = [&](void* address) {
        auto* block = static_cast<SharedSyncBlock*>(address);
        block->magic = kSharedSyncMagic;
        block->kind = kind;
        return init(block);
    };
    // Two processes may race to create the same name: the loser opens the winner's object.
    for (int attempt = 0; attempt < 3; ++attempt) {
        OnExisting createMode = onExisting;
        if (onExisting == OnExisting::Open) {
            SharedFile existing = OpenSharedFile(*path);
            if (existing.error == 0 && IsOlderLayout(existing.mapping, kind)) {
                // Left behind by an older build (an update without a restart of the machine).
                VLOG_INFO("sync", "%s was made by an older build; it is made again", path->c_str());
                createMode = OnExisting::Replace;
            } else if (existing.error == 0) {
                return Validated(std::move(existing.mapping), *path, kind);
            } else if (existing.error != ENOENT) {
                return std::nullopt;
            }
        }
        SharedFile created = CreateSharedFile(*path, sizeof(SharedSyncBlock), access, createMode, fill);
        if (created.error == 0) return std::move(created.mapping);
        if (created.error != EEXIST) return std::nullopt;
    }
    VLOG_ERROR("sync", "%s keeps appearing and vanishing; giving up", path->c_str());
    return std::nullopt;
}

bool InitSharedMutex(pthread_mutex_t* mutex, bool recursive) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (recursive) pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (rc != 0) VLOG_ERROR("sync", "cannot initialise a shared mutex: %s", std::strerror(rc));
    return rc == 0;
}

Deadline DeadlineAfter(int timeoutMs) {
    if (timeoutMs < 0) return std::nullopt;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    now.tv_sec += timeoutMs / 1000;
    now.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    if (now.tv_nsec >= 1000000000L) {
        now.tv_sec += 1;
        now.tv_nsec -= 1000000000L;
    }
    return now;
}

LockStatus LockShared(pthread_mutex_t* mutex, const Deadline& deadline) {
    int rc;
    do {
        rc = deadline ? LockUntil(mutex, *deadline) : pthread_mutex_lock(mutex);
    } while (rc == EINTR);
    switch (rc) {
        case 0: return LockStatus::Acquired;
        case ETIMEDOUT: return LockStatus::Timeout;
        case EOWNERDEAD:
            // The owner died inside its critical section; claim the mutex so it stays usable.
            if (int fix = pthread_mutex_consistent(mutex); fix != 0) {
                VLOG_ERROR("sync", "cannot recover an abandoned shared mutex: %s", std::strerror(fix));
                pthread_mutex_unlock(mutex);
                return LockStatus::Failed;
            }
            VLOG_WARN("sync", "a shared mutex was abandoned by a process that ended");
            return LockStatus::Abandoned;
        default: VLOG_ERROR("sync", "cannot lock a shared mutex: %s", std::strerror(rc)); return LockStatus::Failed;
    }
}

bool UnlockShared(pthread_mutex_t* mutex) {
    int rc = pthread_mutex_unlock(mutex);
    if (rc != 0) VLOG_ERROR("sync", "cannot unlock a shared mutex: %s", std::strerror(rc));
    return rc == 0;
}

bool FutexWait(uint32_t* word, uint32_t expected, const Deadline& deadline) {
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time; no PRIVATE flag: the word is
    // in a mapping shared between processes.
    long rc = syscall(SYS_futex, word, FUTEX_WAIT_BITSET, expected, deadline ? &*deadline : nullptr, nullptr,
                      FUTEX_BITSET_MATCH_ANY);
    return rc == 0 || errno != ETIMEDOUT;
}

void FutexWake(uint32_t* word, int count) { syscall(SYS_futex, word, FUTEX_WAKE, count, nullptr, nullptr, 0); }

}  // namespace vantric::platform
