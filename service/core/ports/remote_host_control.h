// The remote-desktop host as the request handler and the projector's launch reach it. By
// default there is no host: no peer waits for an answer, none is disconnected and none
// started the projector.
#pragma once

#include <cstdint>
#include <optional>

namespace vantric::service {

class RemoteHostControl {
public:
    virtual ~RemoteHostControl() = default;

    // The user's decision on a sign-in that waits for it; true when the peer waited and took
    // it. A peer that waits for none is left as it is.
    virtual bool AnswerConnection(uint64_t peerId, bool accept) { return false; }
    // Ends that peer's connection, on a thread of its own.
    virtual void DisconnectPeer(uint64_t peerId) {}
    // The peer that opened the projector last.
    virtual std::optional<uint64_t> ProjectorPeer() const { return std::nullopt; }
};

}  // namespace vantric::service
