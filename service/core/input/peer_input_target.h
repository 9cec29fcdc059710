// The input service as the remote-desktop host reaches it: the peers' input category and
// opening the input devices. By default there is no input service: input is dropped and the
// devices cannot be opened.
#pragma once

#include <cstdint>
#include <span>

namespace vantric::service {

class PeerInputTarget {
public:
    virtual ~PeerInputTarget() = default;
    // OpenInputDevices: true when it succeeded.
    virtual bool OpenInputDevices() { return false; }
    // One input message of a peer, from its sub-type byte on.
    virtual void HandleInputChannelMessage(uint64_t peerId, std::span<const uint8_t> message) {}
};

}  // namespace vantric::service
