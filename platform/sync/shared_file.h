// Named shared objects (events, mutexes, sections) are files in the runtime folder's shm
// folder, mapped into every process that opens them. A file is initialised under a temporary
// name and only then published under its real name, so an opener never sees it half-made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantric::platform {

// Who may open a named object: the file mode and, when set, the user that owns the file.
struct SharedObjectAccess {
    uint32_t mode = 0600;
    std::optional<uint32_t> ownerUid;
};

// What a creator does when the name already exists.
enum class OnExisting {
    Open,     // use the existing object
    Replace,  // the existing one is stale: publish a fresh object in its place
};

// `Global\X`, `Local\X` or `X` → <shared object folder>/X; nullopt (logged) for names that
// could leave the folder ('/', "..") or are empty.
std::optional<std::string> SharedObjectPath(std::string_view name);

// Sets an existing named object's mode and, when given, owner (the session user it serves
// may change); false (logged) when the object is absent or cannot be changed.
bool SetSharedObjectAccess(std::string_view name, const SharedObjectAccess& access);

// Removes a named object's file; true when it is gone (or was never there).
bool UnlinkSharedObject(std::string_view name);

// A whole-file shared mapping, unmapped on destruction.
class SharedMapping {
public:
    SharedMapping() = default;
    SharedMapping(void* address, size_t size) : address_(address), size_(size) {}
    ~SharedMapping();
    SharedMapping(SharedMapping&& other) noexcept;
    SharedMapping& operator=(SharedMapping&& other) noexcept;
    SharedMapping(const SharedMapping&) = delete;
    SharedMapping& operator=(const SharedMapping&) = delete;

    void* data() const { return address_; }
    size_t size() const { return size_; }
    explicit operator bool() const { return address_ != nullptr; }

private:
    void* address_ = nullptr;
    size_t size_ = 0;
};

// A mapping, or the errno that prevented it (ENOENT: absent; EEXIST: name taken).
struct SharedFile {
    SharedMapping mapping;
    int error = 0;
};

// Creates `size` zeroed bytes, lets `init` fill them, then publishes the file under `path`.
// With OnExisting::Open an existing name is left alone and EEXIST is returned. When `init`
// fails nothing is published (EINVAL).
SharedFile CreateSharedFile(const std::string& path, size_t size, const SharedObjectAccess& access,
                            OnExisting onExisting, const std::function<bool(void*)>& init);

// Maps an existing file whole; ENOENT when absent, EINVAL when it is not a non-empty file.
SharedFile OpenSharedFile(const std::string& path);

}  // namespace vantric::platform
