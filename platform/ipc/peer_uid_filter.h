// Which user ids may talk to a message-socket server. The socket file is open to everyone
// (mode 0666); this check on the kernel's peer credentials is the access control.
#pragma once

#include <sys/types.h>

#include <functional>
#include <mutex>
#include <optional>
#include <set>

namespace vantric::platform {

class PeerUidFilter {
public:
    // Allows root and the user the process runs as.
    PeerUidFilter();

    void Allow(uid_t uid);
    // Also allows the user of the active desktop session, asked at every check: when the
    // session changes, its new user is let in and the previous one no longer is.
    void FollowSessionUser(std::function<std::optional<uid_t>()> sessionUid);
    bool Allows(uid_t uid) const;

private:
    mutable std::mutex mutex_;
    std::set<uid_t> allowed_;
    std::function<std::optional<uid_t>()> sessionUid_;
};

}  // namespace vantric::platform
