// The messages of the projector's pipe (`quorel_pipe_media_center`) and the answers the
// projector sends the projecting peer through the service. Every field is read within the
// payload; a request whose fields do not fit, or whose sound parameters cannot be played,
// is refused as a whole.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantric::projector {

enum class PlayerOp : uint16_t {
    Init = 0,
    VideoData = 1,
    Quit = 2,
    ShowImage = 3,
    PcmData = 4,
    OpenAudioStream = 5,
    AudioStreamData = 6,
};
inline constexpr uint16_t kLastPlayerOp = 6;

enum class PlayerFeature : uint8_t {
    Images = 0,
    Video = 1,
    Audio = 3,
    VideoStream = 4,
    PcmStream = 5,
};

// Second byte of the answers 0A xx that reach the peer.
enum class PlayerReply : uint8_t {
    Ready = 2,
    ImageMissing = 4,
    AudioStreamOpened = 5,
};
inline constexpr uint8_t kProjectorReplyType = 0x0A;

// Raw 16-bit big-endian sound of PlayerFeature::PcmStream.
struct PcmStreamParams {
    uint32_t sampleRate = 0;
    uint32_t packetBytes = 0;  // one packet fills one device callback
    uint32_t channels = 0;
};

struct InitRequest {
    bool images = false;
    bool video = false;  // a window is made
    bool audio = false;
    bool videoStream = false;
    std::optional<PcmStreamParams> pcm;
};

struct AudioStreamRequest {
    int codec = 0;  // 1 AAC, 2 IMA-ADPCM, 3 Opus
    int sampleRate = 0;
    int channels = 0;
    int frameSamples = 0;  // bytes per packet / 2 / channels
};

struct AudioStreamPacket {
    uint32_t streamId = 0;
    std::span<const uint8_t> packet;
};

// The largest PCM packet: one slot of the stream's rings.
inline constexpr uint32_t kMaxPcmPacketBytes = 16384;

// n, n feature bytes, then with PcmStream three u32 BE (rate, packet bytes, channels):
// rate 8000-192000, 1-8 channels, packet bytes a multiple of 2 x channels up to 16384.
std::optional<InitRequest> ParseInit(std::span<const uint8_t> payload);
// 2 bytes not read, then a UTF-16 path up to its NUL or the end of the payload.
std::optional<std::u16string> ParseShowImage(std::span<const uint8_t> payload);
// codec (1-3), u32 BE rate (8000-192000), channels (1-2), u32 BE bytes per packet (1-65536).
std::optional<AudioStreamRequest> ParseOpenAudioStream(std::span<const uint8_t> payload);
// u32 BE stream id, then the packet.
std::optional<AudioStreamPacket> ParseAudioStreamData(std::span<const uint8_t> payload);

// 0A 02.
std::vector<uint8_t> BuildReadyReply();
// 0A 04, u32 BE byte length, the path's first 260 characters in UTF-16LE.
std::vector<uint8_t> BuildImageMissingReply(std::u16string_view path);
// 0A 05, u32 BE id.
std::vector<uint8_t> BuildAudioStreamOpenedReply(uint32_t id);

}  // namespace vantric::projector
