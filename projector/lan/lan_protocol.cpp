/*
 * Splits control datagrams into an optional acknowledgement marker, a message byte and its
 * payload, and reads the three big-endian sound parameters, refusing any outside their ranges
 * before they size anything.
 */
#include "projector/lan/lan_protocol.h"

#include "base/byte_io.h"
#include "base/log.h"

namespace vantric::projector {

ControlDatagram ParseControlDatagram(std::span<const uint8_t> datagram) {
    ControlDatagram parsed;
    if (!datagram.empty() && datagram[0] == kAckRequestMarker) {
        parsed.ackRequested = true;
        datagram = datagram.subspan(1);
    }
    // A lone marker byte gives ackRequested with no message; an empty datagram gives neither.
    if (datagram.empty()) return parsed;
    parsed.message = datagram[0];
    parsed.payload = datagram.subspan(1);
    return parsed;
}

std::optional<LanAudioParams> ParseLanAudioParams(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    LanAudioParams params;
    params.sampleRate = reader.U32Be();
    params.packetBytes = reader.U32Be();
    params.channels = reader.U32Be();
    if (!reader.ok()) return std::nullopt;
    // 64 bits keep 2 × channels from wrapping. Example: 2 channels make 4-byte frames, so
    // 4096-byte packets pass and 4098 is refused as a partial frame.
    const uint64_t frameBytes = 2ull * params.channels;
    if (params.sampleRate < 8000 || params.sampleRate > 192000 || params.channels < 1 || params.channels > 8 ||
        params.packetBytes < frameBytes || params.packetBytes > kMaxLanAudioPacket ||
        params.packetBytes % frameBytes != 0) {
        VLOG_WARN("projector", "LAN sound of %u Hz, %u channels, %u-byte packets refused", params.sampleRate,
                  params.channels, params.packetBytes);
        return std::nullopt;
    }
    return params;
}

}  // namespace vantric::projector
