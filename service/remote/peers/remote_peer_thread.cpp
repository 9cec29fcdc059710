// RemotePeerThread: takes a peer's messages from its queue in arrival order, checks each
// category against the peer's granted access and carries it out.
#include <memory>

#include "base/log.h"
#include "platform/sync/wait_any.h"
#include "service/remote/peers/remote_peer_session.h"

namespace vantric::service {

void PeerHost::RemotePeerThread(std::shared_ptr<PeerSession> session) {
    RemotePeerSession handler(*this, *session);
    auto buffer = std::make_unique<uint8_t[]>(PeerMessageQueue::kCapacity);
    while (!session->stopping) {
        // The data event resets as the wait takes it. Until the peer signs in, the wait ends
        // with its time to do so; once that time is up the peer is ended before any further
        // message, so one that keeps talking cannot outstay it.
        const int waitMs = SignInWaitMs(*session);
        const int index = waitMs == 0
                              ? platform::kWaitTimeout
                              : platform::WaitAny({session->inbox.data, session->endEvent, session->ended}, waitMs);
        if (index == platform::kWaitTimeout) {
            EndUnsignedPeer(*session);
            continue;
        }
        if (index != 0) break;
        uint32_t length;
        while (!session->stopping && (length = session->inbox.queue.Pop(buffer.get())) != MessageQueue::kEmpty)
            handler.Dispatch(std::span<const uint8_t>(buffer.get(), length));
    }
    session->ended.Set();
    handler.End();
}

void RemotePeerSession::Dispatch(std::span<const uint8_t> message) {
    if (message.size() < 2) return;
    const uint8_t category = message[0];
    bool decided = false;
    uint8_t access = 0;
    if (!session_.WithPeer([&](RtcPeer& peer) {
            decided = session_.accessDecided;
            access = peer.grantedAccess.load();
        }))
        return;
    if (!PeerCategoryAllowed(category, decided, access)) return;
    switch (static_cast<PeerMsg>(category)) {
        case PeerMsg::Input: host_.Input().HandleInputChannelMessage(session_.peerId, message.subspan(1)); return;
        case PeerMsg::Screen: Screen(message); return;
        case PeerMsg::Audio: Audio(message); return;
        case PeerMsg::Camera: Camera(message); return;
        case PeerMsg::Session: host_.signIn_.HandleSession(session_, message); return;
        case PeerMsg::Projector: Projector(message); return;
        case PeerMsg::Files: context().files->HandleFileBrowserMessage(session_.peerId, message.subspan(1)); return;
        case PeerMsg::Emulators: Emulators(message); return;
        case PeerMsg::RunProgram: RunProgram(message); return;
    }
}

}  // namespace vantric::service
