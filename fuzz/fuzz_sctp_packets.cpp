// Reads one SCTP packet, as the other side's SACKs and our own DATA pass the data channel's
// SCTP decoder and encoder, with both chunk readers.
#include <cstddef>
#include <cstdint>

#include "sctp_packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t highestTsn = 0;
    bool seen = false;
    volatile uint64_t bytes = vantric::channel::NewDataBytes(data, size, highestTsn, seen);
    uint32_t cumulativeAck = 0;
    volatile bool acknowledges = vantric::channel::CumulativeTsnAck(data, size, cumulativeAck);
    (void)bytes;
    (void)acknowledges;
    return 0;
}
