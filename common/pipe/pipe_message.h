// The frame of every pipe message: [u16 type][u32 payload length][payload], little-endian,
// and the process-wide size limit of one message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace vantric {

inline constexpr uint32_t kPipeMessageHeaderSize = 6;
// One byte 0xFF is the client's connection probe; it is not a PipeMessage.
inline constexpr uint8_t kPipeProbeByte = 0xFF;
inline constexpr uint32_t kDefaultMaxPipeMessageSize = 2048;
// Every program raises the limit to this before it serves or sends anything.
inline constexpr uint32_t kProgramMaxPipeMessageSize = 102400;

// The largest message (header and payload) a pipe carries in this process.
uint32_t MaxPipeMessageSize();
void SetMaxPipeMessageSize(uint32_t size);

struct PipeMessage {
    uint16_t type = 0;
    uint32_t length = 0;               // the payload length field
    std::span<const uint8_t> payload;  // exactly `length` bytes
};

// Writes a frame into buffer. Without a payload the length field is left as it is (the
// caller's buffer is zeroed). Returns 0 when the frame does not fit, else 1.
int BuildPipeMessage(void* buffer, uint32_t bufferSize, uint16_t type, const void* payload, uint32_t payloadLength);

// Reads a frame; none when it is shorter than its header or its length field claims more
// bytes than follow.
std::optional<PipeMessage> ParsePipeMessage(const void* data, size_t size);

}  // namespace vantric
