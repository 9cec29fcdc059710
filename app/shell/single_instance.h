// One desktop app per user: the first instance holds a lock on `<runtime>/vantric.lock` and
// listens on `<runtime>/vantric-showup`. A later start tells it there on which display it
// runs and whether it is to show itself: on the same display the first one stays (and shows
// itself when asked) and the later start ends; on another display, where the user's session
// now is, the first one yields and ends, and the later start takes its place. The runtime
// folder is this user's (UserRuntimeDir).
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

    // What the first instance answers a later start.
    enum class Answer {
        Unreachable,  // it did not answer
        Stays,        // it runs on the same display and keeps running
        Yields,       // it runs on another display and ends: the later start takes over
    };

    // First instance on `display`: calls onShowUp for every later start on the same display
    // that asks, and onYield with the later start's display when one runs on another display
    // (the answer has gone out by then; this instance is to end). Both run on the listener's
    // thread. False (logged) when the socket cannot be served.
    bool ServeShowUp(std::string display, std::function<void()> onShowUp,
                     std::function<void(const std::string& display)> onYield);
    // Later start on `display`: tells the first instance, asking it to show itself when
    // `showUp` is set.
    Answer AskFirst(const std::string& display, bool showUp) const;
    // After Answer::Yields: claims the lock once the first instance has ended; Second when it
    // still runs after waitMs.
    Role ClaimWhenFree(int waitMs);
    // Ends serving the show-up socket and joins its thread; the lock stays held.
    void StopServing();

private:
    const std::string folder_;
    platform::InstanceLock lock_;
    platform::MessageListener listener_;
    std::thread thread_;
};

}  // namespace vantric::app
