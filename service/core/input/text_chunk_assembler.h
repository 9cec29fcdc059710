// Reassembles texts that phones and peers send as chunks: u32 big-endian "total", 2 ignored
// bytes, then at most 1017 bytes of UTF-16LE text; the text is total - 2 bytes long and
// every chunk but the last carries exactly 1017 text bytes.
//
// Everything in a chunk comes from the network: the total is bounded, the first chunk's
// total is kept, every copy is bounded by the chunk's real length, and any mismatch drops
// the text being assembled.
#pragma once

#include "base/utf16.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vantric::service {

inline constexpr size_t kTextChunkHeaderSize = 6;
inline constexpr size_t kTextChunkDataSize = 1017;
// Characters looked at in a one-chunk text.
inline constexpr size_t kSingleChunkMaxChars = 508;

class TextChunkAssembler {
public:
    // maxTextBytes: the longest text accepted (the pipe message that carries it to the
    // capture helper bounds it).
    explicit TextChunkAssembler(size_t maxTextBytes);

    // Takes one chunk; returns the whole text (up to its first NUL) once the last chunk
    // arrived, nullopt otherwise (also for a dropped chunk or text).
    std::optional<std::u16string> Add(std::span<const uint8_t> chunk);

    bool Pending() const;

private:
    void Reset();

    const size_t maxTextBytes_;
    mutable std::mutex lock_;
    std::vector<uint8_t> buffer_;  // the announced text size while a text is pending
    uint32_t total_ = 0;
    size_t received_ = 0;
    bool pending_ = false;
};

}  // namespace vantric::service
