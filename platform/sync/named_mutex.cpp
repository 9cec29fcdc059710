/*
 * Wraps a robust, re-entrant mutex kept in a shared file and counts, per object, the locks taken
 * through it, so that closing a held mutex parks its mapping for the life of the process instead
 * of unmapping it.
 */
#include "platform/sync/named_mutex.h"

#include <mutex>
#include <vector>

#include "base/log.h"
#include "platform/sync/shared_sync.h"

namespace vantric::platform {

std::optional<NamedMutex> NamedMutex::CreateOrOpen(std::string_view name, const SharedObjectAccess& access,
                                                   OnExisting onExisting) {
    auto mapping = CreateOrOpenSyncObject(name, SharedSyncKind::Mutex, access, onExisting,
                                          [](SharedSyncBlock* block) { return InitSharedMutex(&block->mutex, true); });
    if (!mapping) return std::nullopt;
    return NamedMutex(std::move(*mapping));
}

std::optional<NamedMutex> NamedMutex::OpenExisting(std::string_view name) {
    auto mapping = OpenSyncObject(name, SharedSyncKind::Mutex);
    if (!mapping) return std::nullopt;
    return NamedMutex(std::move(*mapping));
}

// Mapped lives on the heap because std::atomic cannot be moved: the defaulted move constructor
// moves only the pointer, and Close can hand the whole Mapped to KeepMapped.
NamedMutex::NamedMutex(SharedMapping mapping) : mapped_(std::make_unique<Mapped>()) {
    mapped_->mapping = std::move(mapping);
}

NamedMutex::~NamedMutex() { Close(); }

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        Close();
        mapped_ = std::move(other.mapped_);
    }
    return *this;
}

void NamedMutex::Close() {
    if (mapped_ && mapped_->holds.load() > 0) {
        // A held robust mutex sits on its owner thread's robust list: the mapping must outlive
        // that thread so the kernel can mark the mutex abandoned when the thread ends.
        VLOG_WARN("sync", "a named mutex is closed while held; it stays mapped until the process ends");
        KeepMapped(std::move(mapped_));
    }
    // After KeepMapped the pointer is already empty and this does nothing.
    mapped_.reset();
}

void NamedMutex::KeepMapped(std::unique_ptr<Mapped> mapped) {
    static std::mutex lock;
    // Allocated and never deleted, so no static destructor unmaps a mutex while some thread still
    // owns it.
    static auto* kept = new std::vector<std::unique_ptr<Mapped>>();  // never destroyed: outlives every thread
    std::lock_guard guard(lock);
    kept->push_back(std::move(mapped));
}

SharedSyncBlock* NamedMutex::block() const { return static_cast<SharedSyncBlock*>(mapped_->mapping.data()); }

LockStatus NamedMutex::Lock(int timeoutMs) {
    LockStatus status = LockShared(&block()->mutex, DeadlineAfter(timeoutMs));
    // Abandoned also hands over ownership, so it counts as a hold.
    if (status == LockStatus::Acquired || status == LockStatus::Abandoned) ++mapped_->holds;
    return status;
}

bool NamedMutex::Unlock() {
    // holds drops only when the shared mutex really was released.
    if (!UnlockShared(&block()->mutex)) return false;
    --mapped_->holds;
    return true;
}

}  // namespace vantric::platform
