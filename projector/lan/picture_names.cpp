/*
 * Turns names and extensions that come from the phone into the strings the cache and the save
 * folder use. An extension must be a short word of ASCII letters and digits, and a saved name
 * keeps only its last path component. None of these functions keeps state.
 */
#include "projector/lan/picture_names.h"

#include "base/outside_text.h"
#include "base/utf16.h"

namespace vantric::projector {
namespace {

constexpr size_t kMaxExtension = 8;

// Only ASCII digits and letters pass; any other UTF-16 unit fails, including letters of other
// scripts, so the extension converted below is pure ASCII.
bool AsciiAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

}  // namespace

std::optional<std::string> CacheExtension(std::u16string_view extension) {
    if (extension.empty() || extension.size() > kMaxExtension) return std::nullopt;
    for (char16_t c : extension)
        if (!AsciiAlnum(c)) return std::nullopt;
    return Utf16ToUtf8(extension);
}

std::optional<std::string> SaveName(std::u16string_view originalName) {
    // Either separator counts, so u"a/b\\c.jpg" keeps "c.jpg"; a name without one is kept whole.
    const size_t slash = originalName.find_last_of(u"/\\");
    const std::u16string_view last = slash == std::u16string_view::npos ? originalName : originalName.substr(slash + 1);
    const std::u16string cleaned = WithoutControlOrReordering(last);
    // Leading dots go after cleaning, so "..jpg" becomes "jpg"; a name of dots alone, or one that
    // cleaning empties, gives nullopt.
    const size_t start = cleaned.find_first_not_of(u'.');
    if (start == std::u16string::npos) return std::nullopt;
    return Utf16ToUtf8(std::u16string_view(cleaned).substr(start));
}

std::string NumberedName(const std::string& name, int n) {
    const size_t dot = name.find_last_of('.');
    const std::string number = " (" + std::to_string(n) + ")";
    // A dot at index 0 marks no extension, so the number goes at the end. "cat.jpg" with 2 gives
    // "cat (2).jpg", and "a.b.png" gives "a.b (2).png".
    if (dot == std::string::npos || dot == 0) return name + number;
    return name.substr(0, dot) + number + name.substr(dot);
}

std::string IdText(int64_t id) { return std::to_string(id); }

}  // namespace vantric::projector
