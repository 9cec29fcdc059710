/*
 * Turns the payloads of the player ops into checked requests and builds the replies sent to the
 * peer. The parsers check ByteReader's ok() to refuse payloads that are too short, and they
 * range-check each number before any stream or device is made from it. Each builder writes the
 * reply type byte and a PlayerReply code, and some add a big-endian u32 field.
 */
#include "projector/pipe/player_protocol.h"

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"

namespace vantric::projector {
namespace {

constexpr uint32_t kMinRate = 8000;
constexpr uint32_t kMaxRate = 192000;
constexpr uint32_t kMaxPcmChannels = 8;
constexpr uint32_t kMaxStreamChannels = 2;
constexpr uint32_t kMaxBytesPerPacket = 65536;
constexpr size_t kMissingPathChars = 260;

// The bounds are inclusive: 8000 and 192000 both pass.
bool RateOk(uint32_t rate) { return rate >= kMinRate && rate <= kMaxRate; }

}  // namespace

std::optional<InitRequest> ParseInit(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    // A count byte is followed by that many feature bytes. When PCM is among them, its three
    // big-endian u32 parameters follow the list.
    const uint8_t count = reader.U8();
    const std::span<const uint8_t> features = reader.Bytes(count);
    if (!reader.ok()) return std::nullopt;
    InitRequest init;
    bool pcm = false;
    for (uint8_t feature : features) {
        // A value that matches no feature is skipped, and a repeated feature just sets its flag
        // again.
        switch (static_cast<PlayerFeature>(feature)) {
            case PlayerFeature::Images: init.images = true; break;
            case PlayerFeature::Video: init.video = true; break;
            case PlayerFeature::Audio: init.audio = true; break;
            case PlayerFeature::VideoStream: init.videoStream = true; break;
            case PlayerFeature::PcmStream: pcm = true; break;
        }
    }
    if (pcm) {
        PcmStreamParams params;
        params.sampleRate = reader.U32Be();
        params.packetBytes = reader.U32Be();
        params.channels = reader.U32Be();
        if (!reader.ok()) {
            VLOG_WARN("projector", "Init asks for PCM without its parameters");
            return std::nullopt;
        }
        // Each frame holds one 16-bit sample per channel, so stereo gives 4 bytes: 4096-byte
        // packets pass, while 4094-byte ones fail. The channels == 0 test comes before the modulo,
        // so the modulo never divides by zero.
        const uint32_t frameBytes = 2 * params.channels;
        if (!RateOk(params.sampleRate) || params.channels == 0 || params.channels > kMaxPcmChannels ||
            params.packetBytes == 0 || params.packetBytes > kMaxPcmPacketBytes ||
            params.packetBytes % frameBytes != 0) {
            VLOG_WARN("projector", "PCM of %u Hz, %u channels, %u-byte packets cannot be played", params.sampleRate,
                      params.channels, params.packetBytes);
            return std::nullopt;
        }
        init.pcm = params;
    }
    return init;
}

std::optional<std::u16string> ParseShowImage(std::span<const uint8_t> payload) {
    if (payload.size() < 2) return std::nullopt;
    // The first two bytes of the payload are skipped, and the path is read from the rest.
    std::u16string path = Utf16TextUpToNul(payload.subspan(2), payload.size());
    // An empty path, including one that starts with a NUL, is refused.
    if (path.empty()) return std::nullopt;
    return path;
}

std::optional<AudioStreamRequest> ParseOpenAudioStream(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    const uint8_t codec = reader.U8();
    const uint32_t rate = reader.U32Be();
    const uint8_t channels = reader.U8();
    const uint32_t bytesPerPacket = reader.U32Be();
    if (!reader.ok()) return std::nullopt;
    // Only codecs 1 to 3 and one or two channels pass, with packets of 1 to 65536 bytes.
    if (codec < 1 || codec > 3 || !RateOk(rate) || channels < 1 || channels > kMaxStreamChannels ||
        bytesPerPacket < 1 || bytesPerPacket > kMaxBytesPerPacket) {
        VLOG_WARN("projector", "sound stream of codec %u, %u Hz, %u channels, %u bytes per packet refused", codec, rate,
                  channels, bytesPerPacket);
        return std::nullopt;
    }
    // frameSamples is a packet's bytes divided by 2 bytes per sample and by the channels: 4096
    // bytes in stereo give 1024. The integer division rounds down.
    return AudioStreamRequest{codec, static_cast<int>(rate), channels, static_cast<int>(bytesPerPacket / 2 / channels)};
}

std::optional<AudioStreamPacket> ParseAudioStreamData(std::span<const uint8_t> payload) {
    ByteReader reader(payload);
    const uint32_t id = reader.U32Be();
    if (!reader.ok()) return std::nullopt;
    // The rest of the payload after the id is the packet, and it may be empty.
    return AudioStreamPacket{id, reader.Rest()};
}

// Ready is two bytes long and carries no field.
std::vector<uint8_t> BuildReadyReply() { return {kProjectorReplyType, static_cast<uint8_t>(PlayerReply::Ready)}; }

std::vector<uint8_t> BuildImageMissingReply(std::u16string_view path) {
    // The path is cut to 260 UTF-16 units, so the length field, which counts bytes, is at most
    // 520.
    const std::vector<uint8_t> text = Utf16LeBytes(path.substr(0, kMissingPathChars));
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    writer.U8(kProjectorReplyType);
    writer.U8(static_cast<uint8_t>(PlayerReply::ImageMissing));
    writer.U32Be(static_cast<uint32_t>(text.size()));
    writer.Bytes(text);
    return out;
}

std::vector<uint8_t> BuildAudioStreamOpenedReply(uint32_t id) {
    std::vector<uint8_t> out;
    ByteWriter writer(out);
    writer.U8(kProjectorReplyType);
    writer.U8(static_cast<uint8_t>(PlayerReply::AudioStreamOpened));
    writer.U32Be(id);
    return out;
}

}  // namespace vantric::projector
