/*
 * Picks the UI language from locale codes, maps it to a language file, and holds that file's text
 * for key look-ups. Load reads the file and hands its bytes to SetFileBytes, which replaces any
 * earlier text with little-endian 16-bit units. Lookup then searches the decoded text.
 */
#include "app/shell/language_file.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "base/log.h"

namespace vantric::app {

uint16_t LanguageIdFor(std::string_view language, std::string_view script, std::string_view territory) {
    // Territory is checked before script, so zh-Hant-CN gives the China id. The Hong Kong and
    // Singapore ids returned here are not counted by IsChineseUi, so those locales use the English
    // file.
    if (language != "zh") return kLanguageEnglishUs;
    if (territory == "CN") return kLanguageChineseChina;
    if (territory == "TW") return kLanguageChineseTaiwan;
    if (territory == "HK") return kLanguageChineseHongKong;
    if (territory == "SG") return kLanguageChineseSingapore;
    // Plain "zh" with neither territory nor Hant falls through to the China id.
    if (script == "Hant") return kLanguageChineseTraditional;
    return kLanguageChineseChina;
}

bool IsChineseUi(uint16_t languageId) {
    return languageId == kLanguageChineseTaiwan || languageId == kLanguageChineseChina ||
           languageId == kLanguageChineseTraditional;
}

std::string_view LanguageFileName(bool chinese) { return chinese ? "lang/zh_cn.lg" : "lang/en_us.lg"; }

std::string_view LanguageFileDisplayName(bool chinese) { return chinese ? "lang\\zh_cn.lg" : "lang\\en_us.lg"; }

bool LanguageText::Load(const std::string& path) {
    // Cleared first so that a failed read leaves no text from an earlier load.
    text_.clear();
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        VLOG_ERROR("language", "%s cannot be read", path.c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    SetFileBytes(bytes);
    return true;
}

void LanguageText::SetFileBytes(std::span<const uint8_t> bytes) {
    text_.clear();
    if (bytes.size() < 2) return;
    const std::span<const uint8_t> body = bytes.subspan(2);
    text_.reserve(body.size() / 2);
    // Each pair is decoded low byte first: 0x41 0x00 gives u'A'. The i + 1 bound skips an odd
    // trailing byte.
    for (size_t i = 0; i + 1 < body.size(); i += 2)
        text_.push_back(static_cast<char16_t>(body[i] | (body[i + 1] << 8)));
}

std::u16string LanguageText::Lookup(std::u16string_view key, size_t capacity) const {
    if (key.empty()) return {};
    std::u16string pattern(key);
    pattern.push_back(u'=');
    const std::u16string_view text(text_);
    // Only a match at the start of a line: KEY= inside a longer key's line is not KEY's.
    size_t at = 0;
    while ((at = text.find(pattern, at)) != std::u16string_view::npos) {
        // A match that is not at the text's start or right after a line feed is passed over, and
        // the search goes on one character later.
        if (at == 0 || text[at - 1] == u'\n') break;
        ++at;
    }
    if (at == std::u16string_view::npos) return {};
    const size_t start = at + pattern.size();
    // The value runs to the next CR LF, so a last line without one yields empty.
    const size_t end = text.find(u"\r\n", start);
    if (end == std::u16string_view::npos) return {};
    // With the default capacity of 256, a 255-character text is returned and a 256-character one
    // gives empty.
    if (end - start >= capacity) return {};
    return std::u16string(text.substr(start, end - start));
}

}  // namespace vantric::app
