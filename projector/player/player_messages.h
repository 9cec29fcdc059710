// The phone's requests to the media player (the payload of ProjectorMsg::PlayMedia) and
// what the player sends back: the position each second and the end byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantric::projector {

enum class PlayerMsg : uint8_t { Open = 0, Seek = 1, TogglePause = 2, ToggleFullscreen = 3 };

inline constexpr uint8_t kPositionReport = 2;
inline constexpr uint8_t kPlaybackEnded = 4;

// Open: u32 BE byte count (not used), 2 bytes not read, a UTF-16 URL or path of at most 260
// characters up to its NUL; as UTF-8. nullopt when it is empty or cut short.
std::optional<std::string> ParseOpenUrl(std::span<const uint8_t> payload);
// Seek: u32 BE percent.
std::optional<uint32_t> ParseSeekPercent(std::span<const uint8_t> payload);
// The seek target in microseconds: trunc(duration x percent / 100 in single precision)
// plus the start time when it is known.
int64_t SeekTarget(int64_t durationUs, uint32_t percent, std::optional<int64_t> startUs);
// The same for a fraction of the duration (a click on the window).
int64_t SeekTargetAt(int64_t durationUs, double fraction, std::optional<int64_t> startUs);
// 02, f32 seconds (little-endian), u32 BE whole seconds of the duration.
std::vector<uint8_t> BuildPositionReport(float seconds, uint32_t durationSeconds);

}  // namespace vantric::projector
