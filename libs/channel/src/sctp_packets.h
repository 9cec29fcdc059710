// Reading the chunks of plain SCTP packets (as they pass between webrtcbin's SCTP encoder or
// decoder and DTLS).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantric::channel {

// Payload bytes of DATA chunks in one SCTP packet whose TSN is beyond `highestTsn`;
// `highestTsn` advances to the newest TSN seen (`seen` tells it holds one). Retransmitted
// chunks count nothing. A malformed packet counts what was read before the fault.
uint64_t NewDataBytes(const uint8_t* packet, size_t size, uint32_t& highestTsn, bool& seen);

// The cumulative TSN acknowledged by the first SACK chunk of one SCTP packet; false when the
// packet holds none (or it is malformed).
bool CumulativeTsnAck(const uint8_t* packet, size_t size, uint32_t& cumulativeAck);

// True when one SCTP packet holds a chunk of `type` (before any fault in it).
bool HoldsChunk(const uint8_t* packet, size_t size, uint8_t type);

inline constexpr uint8_t kSctpReconfigChunk = 130;  // stream reset (RFC 6525)

}  // namespace vantric::channel
