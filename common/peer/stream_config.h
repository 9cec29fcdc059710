// StreamConfig: the whole PeerScreenMsg::Start message (49 bytes as a viewer sends it), the
// options of the screen stream a peer asks for. Bytes 0-37 are required; each optional
// field counts only when the message holds all of its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace vantric {

inline constexpr uint32_t kStreamConfigSize = 49;
inline constexpr uint32_t kStreamConfigMinSize = 38;

struct StreamConfig {
    uint8_t configByte2 = 20;
    uint8_t changeDisplayMode = 0;
    uint32_t maxLongSide = 0;
    uint32_t maxShortSide = 0;
    uint8_t configByte12 = 0;
    uint8_t configByte13 = 0;
    uint8_t configByte17 = 1;
    uint8_t cursorAsIconFile = 0;
    uint8_t frameRate = 60;
    uint8_t encoderParam = 0;  // 0-100; larger values count as 0
    uint32_t minWidth = 600;
    uint32_t maxWidth = 4096;
    uint32_t minHeight = 600;
    uint32_t maxHeight = 4096;
    uint8_t monitorIndex = 0;
    uint8_t standardCursorIds = 0;  // 0 when absent
    uint8_t cursorMoveUpdates = 1;  // 1 when absent
    uint32_t requestedWidth = 0;    // 0 by 0 when absent
    uint32_t requestedHeight = 0;
    uint8_t encoderCodec = 0;  // non-zero asks for HEVC; 0 when absent

    bool operator==(const StreamConfig&) const = default;
};

// The 49-byte message, category and sub-type included.
std::array<uint8_t, kStreamConfigSize> BuildStreamConfig(const StreamConfig& config);
// nullopt when the message is shorter than 38 bytes.
std::optional<StreamConfig> ParseStreamConfig(std::span<const uint8_t> message);

}  // namespace vantric
