// The peers' virtual cameras in the service: each camera's packets go to its decoder in the
// process's camera decoder registry.
#pragma once

#include "service/remote/peers/peer_streams.h"

namespace vantric::service {

class PeerCameraDecoders : public PeerCameraControl {
public:
    void AddDecoder(uint64_t handle) override;
    void RemoveDecoder(uint64_t handle) override;
    void PushFrame(uint64_t handle, std::span<const uint8_t> packet) override;
};

}  // namespace vantric::service
