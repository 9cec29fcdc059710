// The LAN projector's control datagrams (UDP), its answers, and the sound parameters a phone
// sends with ProjectorMsg::AudioStream. The parameters come from any host on the LAN, so
// they are checked before they size anything.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace vantric::projector {

enum class ProjectorMsg : uint8_t {
    PlayMedia = 0,
    ShowImages = 1,
    CheckIdle = 2,
    Quit = 3,
    Whiteboard = 4,
    AudioStream = 5,
};

// The activity the projector serves; one per process.
enum class ProjectorMode : int {
    None = -1,
    MediaPlayer = 0,
    ImageProjector = 1,
    LanAudio = 2,
    Whiteboard = 3,
    CheckedIdle = 4,
};

inline constexpr uint8_t kAckRequestMarker = 127;
inline constexpr uint8_t kReplyAccepted = 127;
inline constexpr uint8_t kReplyBusy = 126;
inline constexpr uint8_t kHeartbeatByte = 0xFF;

// Requests on the picture connection (TCP).
enum class ImageProjectorMsg : uint8_t { ShowCached = 0, SendImage = 1, SendNamedImage = 2 };

// Raw 16-bit big-endian sound in datagrams of one packet each.
struct LanAudioParams {
    uint32_t sampleRate = 0;
    uint32_t packetBytes = 0;
    uint32_t channels = 0;
};

// The largest datagram a packet may fill.
inline constexpr uint32_t kMaxLanAudioPacket = 65507;

// A control datagram: an optional acknowledgement request (AckRequestMarker), then the
// message byte and its payload.
struct ControlDatagram {
    bool ackRequested = false;
    std::optional<uint8_t> message;  // none: the acknowledgement request came alone
    std::span<const uint8_t> payload;
};

// Splits a datagram of at least one byte.
ControlDatagram ParseControlDatagram(std::span<const uint8_t> datagram);

// u32 BE rate (8000-192000), packet bytes P, channels C (1-8); P from 2 x C up to the
// largest datagram and whole sample frames.
std::optional<LanAudioParams> ParseLanAudioParams(std::span<const uint8_t> payload);

}  // namespace vantric::projector
