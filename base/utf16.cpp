/*
 * Converts between UTF-8 and UTF-16 one code point at a time, and between UTF-16 text and
 * little-endian byte buffers or fixed NUL-terminated fields. DecodeUtf8 and the surrogate check in
 * Utf16ToUtf8 turn each malformed piece into U+FFFD, so the conversions cannot fail; AppendUtf8
 * and AppendUtf16 then encode one code point each. The field helpers cut text with Utf16Prefix so
 * a surrogate pair is never split, and a non-empty field always ends in a NUL.
 */
#include "base/utf16.h"

#include <algorithm>

namespace vantric {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point no greater than 0x10FFFF. Example: U+00E9 gives 0xC3 0xA9, that is
// 0xC0|0x03 and 0x80|0x29.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and 0xDE00.
void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | c >> 10);
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

// Decodes one UTF-8 code point at text[i], advancing i; malformed input yields U+FFFD
// and consumes one byte.
char32_t DecodeUtf8(std::string_view text, size_t& i) {
    auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t c;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return kReplacement;
    }
    // When fewer bytes remain than the lead byte announces, one replacement is emitted and
    // decoding resumes at the next byte.
    if (text.size() - i < static_cast<size_t>(len)) {
        ++i;
        return kReplacement;
    }
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(text[i + k]);
        // A bad continuation byte consumes only the lead byte, so the byte that broke the sequence
        // is decoded afresh on the next call.
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kReplacement;
        }
        c = c << 6 | (b & 0x3F);
    }
    // Rejects overlong forms (C0 80 decodes to 0, below the minimum 0x80), values past U+10FFFF
    // and encoded surrogates.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kReplacement;
    }
    i += len;
    return c;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Each UTF-8 byte yields at most one UTF-16 unit, so text.size() bounds the result.
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) AppendUtf16(out, DecodeUtf8(text, i));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate combines only with an immediately following low one. Example: D83D DE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::vector<uint8_t> Utf16LeBytes(std::u16string_view text, bool terminator) {
    std::vector<uint8_t> out;
    out.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        out.push_back(static_cast<uint8_t>(c));
        out.push_back(static_cast<uint8_t>(c >> 8));
    }
    if (terminator) out.insert(out.end(), {0, 0});
    return out;
}

std::u16string Utf16FromLe(std::span<const uint8_t> bytes) {
    // An odd final byte is dropped.
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return text;
}

std::u16string Utf16TextUpToNul(std::span<const uint8_t> bytes, size_t maxChars) {
    std::u16string text;
    // maxChars counts UTF-16 units, and an odd trailing byte is never read.
    const size_t chars = std::min(bytes.size() / 2, maxChars);
    for (size_t i = 0; i < chars; ++i) {
        const char16_t c = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

std::u16string_view FieldText(const char16_t* field, size_t capacity) {
    // Without a NUL the whole capacity is the text, so a full field without a terminator is still
    // read within bounds.
    const char16_t* end = std::find(field, field + capacity, u'\0');
    return {field, static_cast<size_t>(end - field)};
}

std::string_view FieldText(const char* field, size_t capacity) {
    const char* end = std::find(field, field + capacity, '\0');
    return {field, static_cast<size_t>(end - field)};
}

std::u16string_view Utf16Prefix(std::u16string_view text, size_t maxUnits) {
    size_t n = std::min(text.size(), maxUnits);
    // Drops a final high surrogate whose low half would be cut off. Example: 'a', D83D, DE00 with
    // maxUnits 2 gives just "a".
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
    return text.substr(0, n);
}

bool CopyToField(char16_t* field, size_t capacity, std::u16string_view text) {
    // A zero-capacity field holds nothing, so only empty text counts as fitting.
    if (capacity == 0) return text.empty();
    // capacity - 1 keeps one unit for the NUL, and the unused tail is zero-filled.
    const std::u16string_view kept = Utf16Prefix(text, capacity - 1);
    std::copy(kept.begin(), kept.end(), field);
    std::fill(field + kept.size(), field + capacity, u'\0');
    return kept.size() == text.size();
}

bool CopyToField(char* field, size_t capacity, std::string_view text) {
    if (capacity == 0) return text.empty();
    // Cuts at a byte count, so unlike the char16_t overload no character boundary is checked and a
    // UTF-8 sequence can be split.
    size_t n = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), n, field);
    std::fill(field + n, field + capacity, '\0');
    return n == text.size();
}

}  // namespace vantric
