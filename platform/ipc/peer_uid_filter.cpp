#include "platform/ipc/peer_uid_filter.h"

#include <unistd.h>

namespace vantric::platform {

PeerUidFilter::PeerUidFilter() : allowed_{0, geteuid()} {}

void PeerUidFilter::Allow(uid_t uid) {
    std::lock_guard lock(mutex_);
    allowed_.insert(uid);
}

bool PeerUidFilter::Allows(uid_t uid) const {
    std::lock_guard lock(mutex_);
    return allowed_.contains(uid);
}

}  // namespace vantric::platform
