/*
 * Looks up a language key and converts the UTF-16 result to a QString of the same length.
 */
#include "app/desktop/page_context.h"

namespace vantric::desktop {

QString LanguageString(const app::LanguageText& texts, std::u16string_view key) {
    const std::u16string text = texts.Lookup(key);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace vantric::desktop
