// The body of a capture thread: blocks from the record stream, silent ones skipped, each
// other one encoded and sent to the peer as one prefix byte and one media packet.
#pragma once

#include <atomic>
#include <cstdint>

#include "service/core/audio/block_encoder.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::platform {
class PulseRecordStream;
}

namespace vantric::service {

struct CaptureLoop {
    platform::PulseRecordStream* record = nullptr;
    const std::atomic<bool>* stop = nullptr;
    BlockEncoder* encoder = nullptr;
    // Null or peer 0: the blocks are captured and encoded but not sent.
    PeerChannel* link = nullptr;
    uint64_t peerId = 0;
    uint8_t prefix = 0;  // HostToPeerMsg of the stream
};

// Runs until the stop flag is set (and the record stream interrupted) or the stream fails.
void RunCaptureLoop(const CaptureLoop& loop);

}  // namespace vantric::service
