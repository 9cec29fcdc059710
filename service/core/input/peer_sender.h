// Sends bytes to one remote peer on its data channel (answers of the input category, pad
// rumble). Sends nothing by default, which is how the service behaves before the
// data-channel library is bound.
#pragma once

#include <cstdint>
#include <span>

namespace vantric::service {

class PeerSender {
public:
    virtual ~PeerSender() = default;
    virtual void SendToPeer(uint64_t peerId, std::span<const uint8_t> bytes) {}
};

}  // namespace vantric::service
