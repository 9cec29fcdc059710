// Which user ids may talk to a message-socket server. The socket file is open to everyone
// (mode 0666); this check on the kernel's peer credentials is the access control.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <set>

namespace vantric::platform {

class PeerUidFilter {
public:
    // Allows root and the user the process runs as.
    PeerUidFilter();

    void Allow(uid_t uid);
    bool Allows(uid_t uid) const;

private:
    mutable std::mutex mutex_;
    std::set<uid_t> allowed_;
};

}  // namespace vantric::platform
