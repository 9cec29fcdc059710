// Readers of the host's answers that carry fields the viewer acts on: the loopback sound
// format and the cursor records. Each checks the length and the values it relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace vantric::viewer {

struct LoopbackFormat {
    int channels = 0;
    int sampleRate = 0;
    int samplesPerPacket = 480;
};

// The fields after 02 00: 18 bytes, then the device period (4 more). nullopt when shorter
// than 18, for channels other than 1-2 and for rates outside 8000-192000. Samples per
// packet: 480, or rate / 1000 x period when the period is there, at most 5760.
std::optional<LoopbackFormat> ParseLoopbackFormat(std::span<const uint8_t> fields);

// The largest cursor picture taken, in pixels on either side.
inline constexpr uint32_t kMaxCursorSide = 256;

struct CursorUpdate {
    bool visible = false;
    uint32_t cursorId = 0;  // nonzero: a standard cursor by its resource id
    bool hasImage = false;  // cursor id 0 with a picture
    int32_t hotspotX = 0;
    int32_t hotspotY = 0;
    std::span<const uint8_t> image;  // PNG
};

// A whole cursor record. nullopt below 4 bytes; the id needs 16 bytes, the picture more
// than 24. A picture that is not a PNG of 1 to kMaxCursorSide pixels on each side is left
// out (hasImage false).
std::optional<CursorUpdate> ParseCursorRecord(std::span<const uint8_t> record);

}  // namespace vantric::viewer
