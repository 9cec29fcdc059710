// Payloads of the peer's sound, camera and program-start requests: builders for the viewer
// and parsers for the host. Parsers take the whole message and refuse short ones.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vantric {

// [category][sub-type][payload].
std::vector<uint8_t> BuildPeerMessage(uint8_t category, uint8_t subtype, std::span<const uint8_t> payload = {});

// PeerAudioMsg::SetVolume: u32 carrying the bits of an f32.
std::vector<uint8_t> BuildSetVolume(float volume);
std::optional<float> ParseSetVolume(std::span<const uint8_t> message);

// PeerCameraMsg::StartPcCamera: u8 c, u8 d, u32 a, u32 b.
struct PcCameraStart {
    uint8_t c = 0;
    uint8_t d = 0;
    uint32_t a = 0;
    uint32_t b = 0;
    bool operator==(const PcCameraStart&) const = default;
};
std::vector<uint8_t> BuildPcCameraStart(const PcCameraStart& start);
std::optional<PcCameraStart> ParsePcCameraStart(std::span<const uint8_t> message);

// RemoveVirtualCamera and VirtualCameraFrame begin with the u64 handle.
std::vector<uint8_t> BuildRemoveVirtualCamera(uint64_t handle);
std::vector<uint8_t> BuildVirtualCameraFrame(uint64_t handle, std::span<const uint8_t> packet);
std::optional<uint64_t> ParseVirtualCameraHandle(std::span<const uint8_t> message);
// The packet of a VirtualCameraFrame (from byte 10).
inline constexpr size_t kVirtualCameraFramePacketOffset = 10;

}  // namespace vantric
