// Reads one SCTP packet, as the other side's packets and our own pass the data channel's
// SCTP decoder and encoder, with every chunk reader: the data and SACK readers, the stream
// reset check, the heartbeat answers' removal and the outgoing address.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sctp_heartbeat.h"
#include "sctp_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::channel;
    uint32_t highestTsn = 0;
    bool seen = false;
    volatile uint64_t bytes = NewDataBytes(data, size, highestTsn, seen);
    uint32_t cumulativeAck = 0;
    volatile bool acknowledges = CumulativeTsnAck(data, size, cumulativeAck);
    volatile bool reset = HoldsChunk(data, size, kSctpReconfigChunk);
    // The nonce from the packet's first bytes, so answers that match it are found too.
    uint64_t nonce = 0;
    for (size_t i = 0; i < 8 && i < size; ++i) nonce = (nonce << 8) | data[i];
    const std::optional<std::vector<uint8_t>> kept = WithoutHeartbeatAcks(data, size, nonce);
    volatile bool chunks = kept && HasChunks(*kept);
    volatile bool addressed = AddressOfOutgoing(data, size).has_value();
    (void)bytes;
    (void)acknowledges;
    (void)reset;
    (void)chunks;
    (void)addressed;
    return 0;
}
