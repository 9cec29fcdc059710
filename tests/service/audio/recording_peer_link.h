// The sound streams' peer side in tests: records what is sent per prefix and joins the
// packets back into units, as a peer does; also the lost-peer callbacks registered.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "common/media/packet_reassembler.h"
#include "service/core/audio/audio_peer_link.h"

namespace vantric::test {

class RecordingPeerLink : public service::AudioPeerLink {
public:
    int SendToPeer(uint64_t peerId, const uint8_t* message, uint32_t length) override;
    void AddConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;
    void RemoveConnectionLostCallback(uint64_t peerId, RtcConnectionLostCallback callback) override;

    // Waits (up to 20 s) until `count` units with that prefix arrived; the units so far.
    std::vector<std::vector<uint8_t>> WaitForUnits(uint8_t prefix, size_t count);
    size_t UnitCount(uint8_t prefix);
    // Peers of the sent messages.
    std::vector<uint64_t> Peers();
    // Calls and forgets the callbacks registered for the peer, as the library does when it
    // loses the peer.
    void LosePeer(uint64_t peerId);
    size_t CallbackCount(uint64_t peerId);

private:
    std::mutex lock_;
    std::map<uint8_t, PacketReassembler> reassemblers_;
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> units_;
    std::vector<uint64_t> peers_;
    std::multimap<uint64_t, RtcConnectionLostCallback> callbacks_;
};

}  // namespace vantric::test
