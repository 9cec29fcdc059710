// The 22-byte stream format header a peer gets before it starts a stream (network order):
// u16 format tag 0xFFFE, u16 channels, u32 samples per second, u32 bytes per second, u16
// block align, u16 bits per sample, u16 extra size, u32 period in milliseconds. It describes
// the captured 32-bit float format, not the 16-bit PCM that is sent.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vantric::service {

inline constexpr size_t kAudioFormatHeaderSize = 22;
using AudioFormatHeader = std::array<uint8_t, kAudioFormatHeaderSize>;

AudioFormatHeader BuildAudioFormatHeader(uint16_t channels, uint32_t rate, uint32_t periodMs);

}  // namespace vantric::service
