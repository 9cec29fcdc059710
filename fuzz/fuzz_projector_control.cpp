// A control datagram of the LAN projector as any host on the LAN may send one: split into its
// acknowledgement request, message and payload, and the sound parameters read from it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "projector/lan/lan_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::projector;
    if (size == 0) return 0;
    const ControlDatagram parsed = ParseControlDatagram({data, size});
    if (!parsed.message) {
        if (!parsed.ackRequested || size != 1) std::abort();
        return 0;
    }
    if (parsed.payload.data() + parsed.payload.size() != data + size) std::abort();
    if (static_cast<ProjectorMsg>(*parsed.message) != ProjectorMsg::AudioStream) return 0;
    if (const std::optional<LanAudioParams> params = ParseLanAudioParams(parsed.payload)) {
        const uint64_t frame = 2ull * params->channels;
        if (params->channels < 1 || params->channels > 8 || params->packetBytes > kMaxLanAudioPacket ||
            params->packetBytes % frame != 0 || params->sampleRate < 8000 || params->sampleRate > 192000)
            std::abort();
    }
    return 0;
}
