// Who may use the requests that hand out or change secrets, tokens and settings, or act on
// files and peers: root, the service's own user, or the user of the active desktop session.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "common/protocol/service_op.h"

namespace vantric::service {

bool IsGuardedOp(ServiceOp op);
bool PeerMayUseGuardedOps(uid_t peerUid, std::optional<uid_t> sessionUid);

// A host id that may be placed in a URL path: 1 to 64 hexadecimal digits.
bool IsValidHostId(std::string_view id);

}  // namespace vantric::service
