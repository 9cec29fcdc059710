/*
 * Turns object names into files under the configured shared-object folder and maps them into
 * memory. CreateSharedFile builds each object in a private temporary file, then sizes, secures,
 * maps and initialises it, and only after that publishes it under its name, so a process opening
 * the name sees a complete object. OpenSharedFile maps an existing file at its own size.
 * SharedMapping owns the resulting mapping and unmaps it when destroyed or overwritten.
 */
#include "platform/sync/shared_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "base/runtime_config.h"

namespace vantric::platform {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        // Only the text is folded to lower case, so the prefix must be given in lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// Creates the folder and any missing parents; 0 or the errno of the failure.
int EnsureDirectory(const std::string& dir) {
    // The search starts at 1 so a leading slash yields no empty part: for /a/b/c the parts tried
    // are /a, /a/b, then /a/b/c, and EEXIST counts as done.
    for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
        std::string part = dir.substr(0, slash);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            int error = errno;
            VLOG_ERROR("sync", "cannot create folder %s: %s", part.c_str(), std::strerror(error));
            return error;
        }
        if (slash == std::string::npos) return 0;
    }
}

std::string TemporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    size_t slash = path.rfind('/');
    // For /dir/obj this gives /dir/.tmp-<pid>-<n>-obj; the process id and counter keep concurrent
    // creators in other processes or threads from clashing.
    return path.substr(0, slash + 1) + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) +
           "-" + path.substr(slash + 1);
}

SharedFile Failure(int error) {
    SharedFile file;
    file.error = error;
    return file;
}

}  // namespace

std::optional<std::string> SharedObjectPath(std::string_view name) {
    for (std::string_view prefix : {std::string_view("global\\"), std::string_view("local\\")}) {
        if (StartsWithIgnoringCase(name, prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    // These checks keep the name a single entry inside the folder.
    if (name.empty() || name == "." || name.find('/') != std::string_view::npos ||
        name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        VLOG_ERROR("sync", "refusing shared object name '%.*s'", static_cast<int>(name.size()), name.data());
        return std::nullopt;
    }
    return RuntimeConfig::Get().SharedObjectDir() + "/" + std::string(name);
}

bool SetSharedObjectAccess(std::string_view name, const SharedObjectAccess& access) {
    auto path = SharedObjectPath(name);
    if (!path) return false;
    const int fd = open(path->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    // step names the failed call for the log; the first failure skips the rest of the chain.
    const char* step = nullptr;
    if (fd < 0) {
        step = "open";
    } else if (fstat(fd, &info) != 0) {
        step = "inspect";
    } else if (access.ownerUid && info.st_uid != *access.ownerUid &&
               fchown(fd, *access.ownerUid, static_cast<gid_t>(-1)) != 0) {
        step = "set the owner of";
    } else if ((info.st_mode & 07777) != access.mode && fchmod(fd, access.mode) != 0) {
        step = "set the mode of";
    }
    const int error = errno;
    if (fd >= 0) close(fd);
    if (step) {
        VLOG_ERROR("sync", "cannot %s %s: %s", step, path->c_str(), std::strerror(error));
        return false;
    }
    return true;
}

bool UnlinkSharedObject(std::string_view name) {
    auto path = SharedObjectPath(name);
    if (!path) return false;
    if (unlink(path->c_str()) != 0 && errno != ENOENT) {
        VLOG_ERROR("sync", "cannot remove %s: %s", path->c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

SharedMapping::~SharedMapping() {
    if (address_) munmap(address_, size_);
}

SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : address_(std::exchange(other.address_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
    if (this != &other) {
        if (address_) munmap(address_, size_);
        address_ = std::exchange(other.address_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

SharedFile CreateSharedFile(const std::string& path, size_t size, const SharedObjectAccess& access,
                            OnExisting onExisting, const std::function<bool(void*)>& init) {
    if (int error = EnsureDirectory(path.substr(0, path.rfind('/'))); error != 0) return Failure(error);

    const std::string temporary = TemporaryName(path);
    // O_EXCL with the unique name guarantees a fresh file, and O_NOFOLLOW refuses a symlink
    // planted under that name.
    int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        int error = errno;
        VLOG_ERROR("sync", "cannot create %s: %s", temporary.c_str(), std::strerror(error));
        return Failure(error);
    }
    const char* step = nullptr;
    void* address = MAP_FAILED;
    // ftruncate fills the new size with zero bytes, so the object starts zeroed.
    if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
        step = "size";
    } else if (fchmod(fd, access.mode) != 0) {
        step = "set the mode of";
    } else if (access.ownerUid && *access.ownerUid != geteuid() &&
               fchown(fd, *access.ownerUid, static_cast<gid_t>(-1)) != 0) {
        step = "set the owner of";
    } else if ((address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)) == MAP_FAILED) {
        step = "map";
    }
    int error = errno;
    // The mapping stays valid after the descriptor is closed.
    close(fd);
    if (step) {
        VLOG_ERROR("sync", "cannot %s %s: %s", step, temporary.c_str(), std::strerror(error));
        unlink(temporary.c_str());
        return Failure(error);
    }
    // Held from here so that every early return below unmaps the memory.
    SharedMapping mapping(address, size);
    // init runs before the object has a public name, so no other process can see it half-made.
    if (!init(address)) {
        unlink(temporary.c_str());
        return Failure(EINVAL);
    }

    // rename() replaces a stale object atomically; link() publishes only when the name is free.
    int published = onExisting == OnExisting::Replace ? rename(temporary.c_str(), path.c_str())
                                                      : link(temporary.c_str(), path.c_str());
    error = errno;
    // After link the object has two names, and the temporary one is removed whether or not the
    // link worked; after a successful rename it no longer exists.
    if (onExisting == OnExisting::Open) unlink(temporary.c_str());
    if (published != 0) {
        if (onExisting == OnExisting::Replace) unlink(temporary.c_str());
        // EEXIST, the name already taken under OnExisting::Open, is returned without a log.
        if (error != EEXIST) VLOG_ERROR("sync", "cannot publish %s: %s", path.c_str(), std::strerror(error));
        return Failure(error);
    }
    return SharedFile{std::move(mapping), 0};
}

SharedFile OpenSharedFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        int error = errno;
        // A missing object is returned as ENOENT without a log.
        if (error != ENOENT) VLOG_ERROR("sync", "cannot open %s: %s", path.c_str(), std::strerror(error));
        return Failure(error);
    }
    struct stat info {};
    int error = 0;
    void* address = MAP_FAILED;
    if (fstat(fd, &info) != 0) {
        error = errno;
    } else if (!S_ISREG(info.st_mode) || info.st_size <= 0) {
        error = EINVAL;
    } else if ((address = mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd,
                               0)) == MAP_FAILED) {
        error = errno;
    }
    close(fd);
    if (error != 0) {
        VLOG_ERROR("sync", "cannot map %s: %s", path.c_str(),
                   error == EINVAL ? "not a non-empty regular file" : std::strerror(error));
        return Failure(error);
    }
    return SharedFile{SharedMapping(address, static_cast<size_t>(info.st_size)), 0};
}

}  // namespace vantric::platform
