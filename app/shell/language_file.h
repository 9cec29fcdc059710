// The language files beside the program (lang/zh_cn.lg, lang/en_us.lg): UTF-16LE after a
// two-byte mark, one text per line as KEY=text ended by CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantric::app {

// Windows language ids of the three Chinese UI languages that choose the Chinese file.
inline constexpr uint16_t kLanguageChineseTaiwan = 0x0404;
inline constexpr uint16_t kLanguageChineseChina = 0x0804;
inline constexpr uint16_t kLanguageChineseTraditional = 0x7C04;
inline constexpr uint16_t kLanguageChineseHongKong = 0x0C04;
inline constexpr uint16_t kLanguageChineseSingapore = 0x1004;
inline constexpr uint16_t kLanguageEnglishUs = 0x0409;

// The UI language id of a locale given as its ISO codes (language "zh", script "Hant" or
// empty, territory "CN" or empty). Languages other than Chinese give English (US).
uint16_t LanguageIdFor(std::string_view language, std::string_view script, std::string_view territory);
bool IsChineseUi(uint16_t languageId);
// Relative to the program's folder; the form with a backslash is the one users are shown.
std::string_view LanguageFileName(bool chinese);
std::string_view LanguageFileDisplayName(bool chinese);

// Texts are looked up in buffers of this many characters unless a caller says otherwise.
inline constexpr size_t kLanguageTextCapacity = 256;

class LanguageText {
public:
    // Reads the file; false (and no texts) when it cannot be read.
    bool Load(const std::string& path);
    // The file's bytes: the first two are dropped, an odd last byte is ignored.
    void SetFileBytes(std::span<const uint8_t> bytes);

    // The text of the line that starts with KEY=, up to its CR LF; empty when there is no
    // such line, it has no CR LF, or the text has `capacity` characters or more.
    std::u16string Lookup(std::u16string_view key, size_t capacity = kLanguageTextCapacity) const;

private:
    std::u16string text_;
};

}  // namespace vantric::app
