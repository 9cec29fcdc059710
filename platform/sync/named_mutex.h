// A mutex shared between processes by name (`Global\quorel_cap_encodingBufLock`, ...).
// Like a Windows mutex it is re-entrant for its owning thread, and a process that dies
// holding it leaves it abandoned: the next locker gets it with LockStatus::Abandoned.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/sync/shared_file.h"
#include "platform/sync/wait_status.h"

namespace vantric::platform {

struct SharedSyncBlock;

class NamedMutex {
public:
    // Opens the mutex, or creates it unowned. OnExisting::Replace drops a stale one first.
    static std::optional<NamedMutex> CreateOrOpen(std::string_view name, const SharedObjectAccess& access = {},
                                                  OnExisting onExisting = OnExisting::Open);
    // nullopt when no such mutex exists (or the file is not a mutex).
    static std::optional<NamedMutex> OpenExisting(std::string_view name);

    ~NamedMutex();
    NamedMutex(NamedMutex&&) noexcept = default;
    NamedMutex& operator=(NamedMutex&& other) noexcept;

    LockStatus Lock(int timeoutMs);
    bool Unlock();

private:
    struct Mapped {
        SharedMapping mapping;
        std::atomic<int> holds{0};  // locks taken through this object and not yet released
    };
    explicit NamedMutex(SharedMapping mapping);
    void Close();
    static void KeepMapped(std::unique_ptr<Mapped> mapped);
    SharedSyncBlock* block() const;

    std::unique_ptr<Mapped> mapped_;
};

}  // namespace vantric::platform
