/*
 * Decides which requests need a checked caller, whether a caller's uid passes, and whether a host
 * id is fit for a cloud request path.
 */
#include "service/core/requests/request_guard.h"

#include <unistd.h>

#include <string_view>

namespace vantric::service {

bool IsGuardedOp(ServiceOp op) {
    switch (op) {
        case ServiceOp::CopyFolderFiles:
        case ServiceOp::GetAccount:
        case ServiceOp::AnswerConnection:
        case ServiceOp::AnswerWaitingParty:
        case ServiceOp::GetConnectionInfo:
        case ServiceOp::RenewConnectionPassword:
        case ServiceOp::GetSettings:
        case ServiceOp::GetCredential:
        case ServiceOp::SetSettings:
        case ServiceOp::SetUserFolders:
        case ServiceOp::DisconnectPeer:
        case ServiceOp::CameraDeviceReady: return true;
        default: return false;
    }
}

bool PeerMayUseGuardedOps(uid_t peerUid, std::optional<uid_t> sessionUid) {
    // Root, the service's effective uid, or the session user when one is known; with no session
    // only the first two pass.
    return peerUid == 0 || peerUid == geteuid() || (sessionUid && peerUid == *sessionUid);
}

bool IsValidHostId(std::string_view id) {
    // Only 1 to 64 hex digits are allowed, so no slash, dot or percent sign can reach a URL path.
    if (id.empty() || id.size() > 64) return false;
    for (char c : id) {
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace vantric::service
