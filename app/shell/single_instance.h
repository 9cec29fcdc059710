// One desktop app per user: the first instance holds a lock on `<runtime>/vantric.lock` and
// listens on `<runtime>/vantric-showup`; a later (not silent) start connects there to make
// the first one show itself, and ends. The runtime folder is this user's (UserRuntimeDir).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/ipc/message_listener.h"
#include "platform/sync/instance_lock.h"

namespace vantric::app {

class SingleInstance {
public:
    enum class Role {
        First,   // this process is the desktop app
        Second,  // another instance runs
        Failed,  // the lock cannot be made (errno in error())
    };

    // `folder`: the user's runtime folder.
    explicit SingleInstance(std::string folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role Claim();
    int error() const { return lock_.error(); }

    // First instance: calls onShowUp (on the listener's thread) for every later start that
    // asks. False (logged) when the socket cannot be served.
    bool ServeShowUp(std::function<void()> onShowUp);
    // Second instance: asks the first one to show itself; false when it cannot be reached.
    bool AskFirstToShowUp() const;

private:
    const std::string folder_;
    platform::InstanceLock lock_;
    platform::MessageListener listener_;
    std::thread thread_;
};

}  // namespace vantric::app
