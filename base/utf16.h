// UTF-16 texts of the wire formats (char16_t, never wchar_t) and fixed-size text fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantric {

// Invalid input (bad UTF-8 sequences, lone surrogates) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-16LE bytes of a text (with a two-byte terminator when asked), and back: every whole
// character of the bytes, or only those before the first NUL and at most maxChars.
std::vector<uint8_t> Utf16LeBytes(std::u16string_view text, bool terminator = false);
std::u16string Utf16FromLe(std::span<const uint8_t> bytes);
std::u16string Utf16TextUpToNul(std::span<const uint8_t> bytes, size_t maxChars);

// The longest start of text of at most maxUnits units that does not end inside a surrogate pair.
std::u16string_view Utf16Prefix(std::u16string_view text, size_t maxUnits);

// The text of a fixed field: up to the first NUL or the end of the field.
std::u16string_view FieldText(const char16_t* field, size_t capacity);
std::string_view FieldText(const char* field, size_t capacity);

template <size_t N>
std::u16string_view FieldText(const char16_t (&field)[N]) {
    return FieldText(field, N);
}
template <size_t N>
std::string_view FieldText(const char (&field)[N]) {
    return FieldText(field, N);
}

// Copies text into a fixed field, cut to leave room for the terminator, zero-filling the rest.
// Returns false when the text had to be cut.
bool CopyToField(char16_t* field, size_t capacity, std::u16string_view text);
bool CopyToField(char* field, size_t capacity, std::string_view text);

template <size_t N>
bool CopyToField(char16_t (&field)[N], std::u16string_view text) {
    return CopyToField(field, N, text);
}
template <size_t N>
bool CopyToField(char (&field)[N], std::string_view text) {
    return CopyToField(field, N, text);
}
template <size_t N>
bool CopyToField(char16_t (&field)[N], std::string_view utf8) {
    return CopyToField(field, N, Utf8ToUtf16(utf8));
}

}  // namespace vantric
