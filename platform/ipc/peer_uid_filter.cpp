/*
 * Keeps a locked set of allowed user ids plus an optional callback that names the current
 * session's user; Allows consults both.
 */
#include "platform/ipc/peer_uid_filter.h"

#include <unistd.h>

namespace vantric::platform {

PeerUidFilter::PeerUidFilter() : allowed_{0, geteuid()} {}

void PeerUidFilter::Allow(uid_t uid) {
    std::lock_guard lock(mutex_);
    allowed_.insert(uid);
}

void PeerUidFilter::FollowSessionUser(std::function<std::optional<uid_t>()> sessionUid) {
    std::lock_guard lock(mutex_);
    sessionUid_ = std::move(sessionUid);
}

bool PeerUidFilter::Allows(uid_t uid) const {
    std::function<std::optional<uid_t>()> sessionUid;
    {
        std::lock_guard lock(mutex_);
        // The fixed set is checked first, so the callback never runs for root or the process's own
        // user; a nullopt from the callback matches no uid.
        if (allowed_.contains(uid)) return true;
        sessionUid = sessionUid_;
    }
    // Asked outside the lock: listing the sessions may take a while.
    return sessionUid && sessionUid() == uid;
}

}  // namespace vantric::platform
