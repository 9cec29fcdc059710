/*
 * Rebuilds texts sent in chunks. Each chunk's header starts with a big-endian count that is the
 * text's bytes plus 2. A text that fits one chunk is returned at once; a longer one is gathered in
 * buffer_ until total_ bytes arrive, then decoded as UTF-16LE up to its first NUL.
 */
#include "service/core/phone/text_chunk_assembler.h"

#include <algorithm>
#include <cstring>

#include "common/byte_io.h"

namespace vantric::service {
namespace {

constexpr size_t kChunkHeaderBytes = 6;
// A text that fits one chunk is typed up to this many characters.
constexpr size_t kSingleChunkChars = 508;

}  // namespace

std::u16string TextUpToNul(std::span<const uint8_t> bytes, size_t maxChars) {
    std::u16string text;
    const size_t chars = std::min(bytes.size() / 2, maxChars);
    for (size_t i = 0; i < chars; ++i) {
        // Little-endian: the bytes 41 00 give u'A'.
        const char16_t c = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (c == u'\0') break;
        text.push_back(c);
    }
    return text;
}

void PhoneTextAssembler::Reset() {
    buffer_.clear();
    buffer_.shrink_to_fit();
    total_ = 0;
    collected_ = 0;
}

std::optional<std::u16string> PhoneTextAssembler::Take(std::span<const uint8_t> chunk) {
    ByteReader reader(chunk);
    const uint32_t field = reader.U32Be();
    reader.Skip(2);
    if (!reader.ok() || field < 2) {
        Reset();
        return std::nullopt;
    }
    const uint32_t total = field - 2;
    auto text = reader.Rest();
    text = text.first(std::min<size_t>(text.size(), kTextChunkBytes));

    if (total_ != 0 && total != total_) Reset();  // another text: the pending one is lost

    if (total_ == 0) {
        if (total <= kTextChunkBytes) {
            return TextUpToNul(text.first(std::min<size_t>(text.size(), total)), kSingleChunkChars);
        }
        // An oversized text leaves no state behind, so each of its later chunks looks new and is
        // dropped too.
        if (total > kMaxAssembledTextBytes) return std::nullopt;
        buffer_.assign(total, 0);
        total_ = total;
        collected_ = 0;
    }

    const uint32_t left = total_ - collected_;
    // A chunk advances collected_ by a full chunk, or by what is left, even when it carried fewer
    // bytes. The bytes it lacked stay zero.
    const uint32_t step = std::min(left, kTextChunkBytes);
    std::memcpy(buffer_.data() + collected_, text.data(), std::min<size_t>(step, text.size()));
    collected_ += step;
    if (collected_ < total_) return std::nullopt;

    // An odd total_ leaves its last byte out: 7 bytes give 3 characters.
    std::u16string whole = TextUpToNul(buffer_, total_ / 2);
    Reset();
    return whole;
}

}  // namespace vantric::service
