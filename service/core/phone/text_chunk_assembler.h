// Reassembly of a text typed on a phone, sent as text input chunks: [u32 BE total + 2]
// [2 bytes not used][at most 1017 bytes of UTF-16LE text]. A longer text comes in chunks of
// 1017 bytes. The total is taken from the first chunk and capped; every copy is bounded by
// the space left and the bytes present; a chunk announcing another total starts over.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantric::service {

inline constexpr uint32_t kTextChunkBytes = 1017;
inline constexpr uint32_t kMaxAssembledTextBytes = 64 * 1024;

class PhoneTextAssembler {
public:
    // Takes one chunk (the bytes after the message type); the whole text once complete.
    std::optional<std::u16string> Take(std::span<const uint8_t> chunk);
    bool pending() const { return total_ != 0; }

private:
    void Reset();

    std::vector<uint8_t> buffer_;
    uint32_t total_ = 0;
    uint32_t collected_ = 0;
};

// UTF-16LE text of bytes, up to the first NUL and at most maxChars characters.
std::u16string TextUpToNul(std::span<const uint8_t> bytes, size_t maxChars);

}  // namespace vantric::service
