// The pipe-mode requests a remote-desktop peer sends the projector through the service: the
// first byte picks the reader, the rest is its payload. What a reader accepts stays within
// the limits the streams are sized by.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "projector/pipe/player_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantric::projector;
    if (size == 0) return 0;
    const std::span<const uint8_t> payload(data + 1, size - 1);
    switch (data[0] % 4) {
        case 0:
            if (const std::optional<InitRequest> init = ParseInit(payload); init && init->pcm) {
                const PcmStreamParams& pcm = *init->pcm;
                if (pcm.channels < 1 || pcm.channels > 8 || pcm.packetBytes > kMaxPcmPacketBytes ||
                    pcm.packetBytes % (2 * pcm.channels) != 0)
                    std::abort();
            }
            break;
        case 1: (void)ParseShowImage(payload); break;
        case 2:
            if (const std::optional<AudioStreamRequest> request = ParseOpenAudioStream(payload);
                request && (request->channels < 1 || request->channels > 2 || request->codec < 1 || request->codec > 3))
                std::abort();
            break;
        case 3:
            if (const std::optional<AudioStreamPacket> packet = ParseAudioStreamData(payload);
                packet && packet->packet.size() + 4 != payload.size())
                std::abort();
            break;
    }
    return 0;
}
