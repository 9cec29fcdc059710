// An exclusive lock on a file held for the life of the process: the kernel drops it when the
// process ends, however it ends, so no stale lock is left behind.
#pragma once

#include <string>

namespace vantric::platform {

class InstanceLock {
public:
    enum class Result {
        Taken,   // this process holds the lock now
        Busy,    // another process holds it
        Failed,  // the file cannot be made or locked (errno in error())
    };

    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Creates the file (mode 0600, its folder 0700 when missing) and tries the lock once.
    Result TryTake(const std::string& path);
    int error() const { return error_; }

private:
    int fd_ = -1;
    int error_ = 0;
};

}  // namespace vantric::platform
