/*
 * Decides, from a message's category byte, whether a peer may send it, given whether its access
 * has been decided and which level was granted.
 */
#include "common/peer/peer_protocol.h"

namespace vantric {

bool PeerCategoryAllowed(uint8_t category, bool accessDecided, uint8_t grantedAccess) {
    // Category bytes above 8 are refused before the cast to PeerMsg.
    if (category > kLastPeerMsg) return false;
    const auto kind = static_cast<PeerMsg>(category);
    if (kind == PeerMsg::Session) return true;
    if (!accessDecided) return false;
    const auto access = static_cast<PeerAccess>(grantedAccess);
    switch (kind) {
        case PeerMsg::Screen:
        // Refused, or any access byte outside the enum, matches none of these comparisons and so
        // returns false.
        case PeerMsg::Audio: return access == PeerAccess::Full || access == PeerAccess::ViewOnly;
        case PeerMsg::Camera: return access == PeerAccess::Full || access == PeerAccess::CameraOnly;
        case PeerMsg::Input:
        case PeerMsg::Projector:
        case PeerMsg::Files:
        case PeerMsg::Emulators:
        case PeerMsg::RunProgram: return access == PeerAccess::Full;
        case PeerMsg::Session: return true;
    }
    return false;
}

}  // namespace vantric
