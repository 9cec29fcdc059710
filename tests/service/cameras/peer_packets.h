// Camera units cut into the packets a peer sends and queued for a camera's decoder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "common/media/packet_fragmenter.h"
#include "service/core/cameras/camera_decoder_registry.h"

namespace vantric::test {

// Cuts each unit with a PacketFragmenter and queues every resulting packet straight into the
// decoder registered for one handle.
class PeerPackets {
public:
    // The fragmenter is given the static Send with this as its user pointer, so every packet comes
    // back to this object's handle.
    explicit PeerPackets(uint64_t handle) : handle_(handle), fragmenter_(&PeerPackets::Send, this) {}
    void SendUnits(const std::vector<std::vector<uint8_t>>& units, size_t first = 0) {
        for (size_t i = first; i < units.size(); ++i) SendUnit(units[i]);
    }
    void SendUnit(const std::vector<uint8_t>& unit) { ASSERT_EQ(fragmenter_.Send(unit.data(), unit.size()), 0); }

private:
    static int Send(const uint8_t* packet, uint32_t length, void* user) {
        auto* self = static_cast<PeerPackets*>(user);
        service::CameraDecoderRegistry::Instance().Queue(self->handle_, std::span(packet, length));
        // Returning 0 tells the fragmenter that the packet was accepted.
        return 0;
    }
    uint64_t handle_;
    PacketFragmenter fragmenter_;
};

}  // namespace vantric::test
