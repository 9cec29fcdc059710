/*
 * Rebuilds one text at a time from chunks. Each Add reads the 6-byte header and either returns a
 * short text straight from a single chunk, or sizes a buffer to the announced text and fills it
 * 1017 bytes per chunk until it is complete. All state sits behind lock_, and a malformed chunk
 * during a text resets it.
 */
#include "service/core/input/text_chunk_assembler.h"

#include <algorithm>
#include <cstring>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/log_limit.h"

namespace vantric::service {
namespace {
constexpr const char* kLog = "input";
}

TextChunkAssembler::TextChunkAssembler(size_t maxTextBytes) : maxTextBytes_(maxTextBytes) {}

bool TextChunkAssembler::Pending() const {
    std::lock_guard guard(lock_);
    return pending_;
}

// Takes no lock; it is only called from Add, which already holds lock_.
void TextChunkAssembler::Reset() {
    buffer_ = {};
    total_ = 0;
    received_ = 0;
    pending_ = false;
}

std::optional<std::u16string> TextChunkAssembler::Add(std::span<const uint8_t> chunk) {
    std::lock_guard guard(lock_);
    ByteReader reader(chunk);
    const uint32_t total = reader.U32Be();
    reader.Skip(2);
    if (!reader.ok()) {
        VLOG_WARN_LIMITED(kLog, "text chunk of %zu bytes is shorter than its header; text dropped", chunk.size());
        Reset();
        return std::nullopt;
    }
    const std::span<const uint8_t> data = reader.Rest();

    // The total < 2 test keeps total - 2 from wrapping around before it is compared with the
    // limit.
    if (total < 2 || total - 2u > maxTextBytes_) {
        VLOG_WARN_LIMITED(kLog, "text chunk announces %u bytes; text dropped", total);
        Reset();
        return std::nullopt;
    }
    const size_t textBytes = total - 2u;

    // A chunk that announces the same total is taken as the next piece of the pending text.
    if (pending_ && total != total_) {
        VLOG_WARN_LIMITED(kLog, "text chunk announces %u bytes during a text of %u; text dropped", total, total_);
        Reset();
        return std::nullopt;
    }

    if (!pending_) {
        // A one-chunk text is never buffered, so a short chunk here leaves no state to reset; at
        // most 508 characters are read, so a 1017-byte text loses its odd last byte.
        if (textBytes <= kTextChunkDataSize) {
            if (data.size() < textBytes) {
                VLOG_WARN_LIMITED(kLog, "text chunk carries %zu of %zu bytes; dropped", data.size(), textBytes);
                return std::nullopt;
            }
            return Utf16TextUpToNul(data.first(textBytes), kSingleChunkMaxChars);
        }
        if (data.size() < kTextChunkDataSize) {
            VLOG_WARN_LIMITED(kLog, "first text chunk carries only %zu bytes; dropped", data.size());
            return std::nullopt;
        }
        buffer_.assign(textBytes, 0);
        std::memcpy(buffer_.data(), data.data(), kTextChunkDataSize);
        received_ = kTextChunkDataSize;
        total_ = total;
        pending_ = true;
        return std::nullopt;
    }

    // received_ stays below textBytes while pending, so this cannot wrap; total 2035 gives 2033
    // bytes, 1017 from the first chunk and 1016 from the second.
    const size_t remaining = textBytes - received_;
    const size_t take = std::min(remaining, kTextChunkDataSize);
    if (data.size() < take) {
        VLOG_WARN_LIMITED(kLog, "text chunk carries %zu of %zu bytes; text dropped", data.size(), take);
        Reset();
        return std::nullopt;
    }
    std::memcpy(buffer_.data() + received_, data.data(), take);
    received_ += take;
    if (received_ < textBytes) return std::nullopt;
    // An odd byte count loses its last byte in the halving.
    std::u16string text = Utf16TextUpToNul(buffer_, textBytes / 2);
    Reset();
    return text;
}

}  // namespace vantric::service
