// The host's answers on a peer's data channel (HostToPeerMsg) and the viewer's parsers of
// the ones that carry fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/peer/peer_protocol.h"

namespace vantric {

// [type][sub-type][fields].
std::vector<uint8_t> BuildReply(HostToPeerMsg type, uint8_t subtype, std::span<const uint8_t> fields = {});
std::vector<uint8_t> BuildScreenReply(ScreenReply reply, std::span<const uint8_t> fields = {});
std::vector<uint8_t> BuildAudioReply(AudioReply reply, std::span<const uint8_t> fields = {});
std::vector<uint8_t> BuildCameraReply(CameraReply reply, std::span<const uint8_t> fields = {});
// 01 00 monitor codec.
std::vector<uint8_t> BuildScreenStarted(uint8_t monitorIndex, uint8_t codec);
// 02 06 + f32 little-endian.
std::vector<uint8_t> BuildVolumeReply(float volume);
// 03 05 + u64 handle.
std::vector<uint8_t> BuildVirtualCameraAdded(uint64_t handle);
// 0A PlayerReply.
std::vector<uint8_t> BuildProjectorReply(ProjectorReply reply);
// 10 00 + one packet of the emulator list.
std::vector<uint8_t> BuildEmulatorListPacket(std::span<const uint8_t> packet);
std::vector<uint8_t> BuildEmulatorListFailed();
// 10 02 result (0 launched, 1 not).
std::vector<uint8_t> BuildEmulatorLaunchResult(uint8_t result);
// 11 00 + u32 result.
std::vector<uint8_t> BuildRunProgramResult(uint32_t result);

// Viewer side.
std::optional<float> ParseVolumeReply(std::span<const uint8_t> message);
std::optional<uint64_t> ParseVirtualCameraAdded(std::span<const uint8_t> message);
std::optional<uint32_t> ParseRunProgramResult(std::span<const uint8_t> message);

}  // namespace vantric
