/*
 * Takes a non-blocking flock on a file and keeps the descriptor open until destruction, when
 * closing it releases the lock.
 */
#include "platform/sync/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace vantric::platform {

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) close(fd_);
}

InstanceLock::Result InstanceLock::TryTake(const std::string& path) {
    // A second call while the lock is held succeeds without reopening the file.
    if (fd_ >= 0) return Result::Taken;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code ignored;  // a folder that cannot be made fails the open below
    // create_directories is true only when it made a folder, so an existing folder keeps its mode;
    // chmod sets 0700 whatever the umask did.
    if (!folder.empty() && std::filesystem::create_directories(folder, ignored)) chmod(folder.c_str(), 0700);
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error_ = errno;
        return Result::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error_ = errno;
        close(fd);
        return error_ == EWOULDBLOCK ? Result::Busy : Result::Failed;
    }
    fd_ = fd;
    return Result::Taken;
}

}  // namespace vantric::platform
