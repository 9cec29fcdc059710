// What a peer's session thread does with each message category (the thread itself is
// PeerHost::RemotePeerThread). Lives on that thread only.
#pragma once

#include <cstdint>
#include <span>

#include "service/remote/peers/peer_host.h"

namespace vantric::service {

class RemotePeerSession {
public:
    RemotePeerSession(PeerHost& host, PeerSession& session) : host_(host), session_(session) {}

    // One message from the queue: checked against the peer's access, then carried out.
    void Dispatch(std::span<const uint8_t> message);
    // The peer has gone: its virtual cameras and pending incoming file are dropped.
    void End();

private:
    void Screen(std::span<const uint8_t> message);
    void Audio(std::span<const uint8_t> message);
    void Camera(std::span<const uint8_t> message);
    void Projector(std::span<const uint8_t> message);
    void Emulators(std::span<const uint8_t> message);
    void RunProgram(std::span<const uint8_t> message);

    void AddVirtualCamera(std::span<const uint8_t> message);
    void RemoveVirtualCamera(uint64_t handle);
    bool OwnsVirtualCamera(uint64_t handle) const;
    void SendVirtualCameraList();
    void DestroyVirtualCamera(uint64_t handle);
    // CaptureOp without payload to the capture helper; with a reply buffer, the reply.
    bool CaptureRequest(uint16_t op, std::span<uint8_t> reply, uint32_t& replyLength);
    void Send(std::span<const uint8_t> bytes) { host_.Send(session_, bytes); }

    PeerHost& host_;
    PeerSession& session_;
    const PeerHostContext& context() const { return host_.context_; }
};

}  // namespace vantric::service
