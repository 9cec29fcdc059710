/*
 * Runs one capture thread: reads fixed-size float blocks from the record stream until the stop
 * flag is set or a read returns anything but a block, skips all-zero blocks, encodes the rest with
 * the stream's BlockEncoder and hands each unit to a PacketFragmenter. The fragmenter's callback
 * copies each packet behind the stream's prefix byte in a heap-held PacketSender and sends it over
 * the peer channel.
 */
#include "service/core/audio/capture_loop.h"

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "base/log.h"
#include "common/media/packet_fragmenter.h"
#include "platform/audio/pulse_record_stream.h"

namespace vantric::service {
namespace {

// One prefix byte and one packet.
constexpr size_t kSendBufferBytes = 16384;
// Byte 0 holds the prefix, so a full fragmenter packet needs one byte more than its capacity.
static_assert(kSendBufferBytes >= PacketFragmenter::kPacketCapacity + 1);

struct PacketSender {
    PeerChannel* link;
    uint64_t peerId;
    std::array<uint8_t, kSendBufferBytes> buffer;
};

int SendPacket(const uint8_t* packet, uint32_t length, void* user) {
    auto* sender = static_cast<PacketSender*>(user);
    // Byte 0 was set once to the prefix; each packet overwrites only bytes 1 onward.
    std::copy_n(packet, length, sender->buffer.begin() + 1);
    // Any nonzero result from the channel becomes -1 for the fragmenter.
    return sender->link->Send(sender->peerId, std::span(sender->buffer.data(), length + 1)) == 0 ? 0 : -1;
}

bool Silent(std::span<const float> block) {
    // Exact comparison: only blocks made entirely of zeros count as silent, and an empty block
    // does too.
    return std::all_of(block.begin(), block.end(), [](float s) { return s == 0.0f; });
}

}  // namespace

void RunCaptureLoop(const CaptureLoop& loop) {
    const platform::PulseRecordSpec& spec = loop.record->spec();
    // One block holds blockFrames * channels floats, e.g. 480 * 2 = 960 for 10 ms of 48 kHz
    // stereo.
    std::vector<float> block(static_cast<size_t>(spec.blockFrames) * spec.channels);
    auto sender = std::make_unique<PacketSender>();
    sender->link = loop.link;
    sender->peerId = loop.peerId;
    sender->buffer[0] = loop.prefix;
    PacketFragmenter fragmenter(&SendPacket, sender.get());
    // Decided once: without a link or with peer 0 every block is still encoded, only the send is
    // skipped.
    const bool sends = loop.link && loop.peerId != 0;

    if (!loop.record->Start()) {
        VLOG_WARN("audio", "capture of %s could not start", spec.device.c_str());
        return;
    }
    while (!loop.stop->load()) {
        const auto result = loop.record->ReadBlock(block);
        if (result == platform::PulseRecordStream::ReadResult::Failed)
            VLOG_WARN("audio", "capture of %s ended: the sound server failed", spec.device.c_str());
        // Only a failure is logged; any result other than a block, including the interruption by
        // the stop operation, ends the thread.
        if (result != platform::PulseRecordStream::ReadResult::Block) return;
        if (Silent(block)) continue;
        const std::span<const uint8_t> unit = loop.encoder->Encode(block);
        // A send that fails loses this block only; the stream goes on.
        if (sends && !unit.empty()) fragmenter.Send(unit.data(), unit.size());
    }
}

}  // namespace vantric::service
