/*
 * Fills a peer's session from its RtcPeer and checks the session's copied end event without
 * blocking.
 */
#include "service/remote/peers/peer_session.h"

#include "platform/sync/wait_any.h"

namespace vantric::service {

PeerSession::PeerSession(RtcPeer* p)
    : peer(p),
      peerId(p->peerId),
      clientId(p->clientId),
      inbox(p->dataEvent),
      endEvent(platform::Event::CopyOf(p->endEvent, true)) {}

bool PeerSession::PeerEnded() const {
    // An invalid copy counts as ended.
    return !endEvent.valid() || platform::WaitAny({platform::WaitItem::Descriptor(endEvent.fd())}, 0) == 0;
}

}  // namespace vantric::service
