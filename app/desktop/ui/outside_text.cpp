#include "app/desktop/ui/outside_text.h"

namespace vantric::desktop::ui {
namespace {

// Characters that change the order or direction of the text around them.
bool ReordersText(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

QString OutsideName(const QString& name) {
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : name) {
        if (c.isSpace()) {
            kept.append(u' ');
        } else if (c.category() != QChar::Other_Control && !ReordersText(c.unicode())) {
            kept.append(c);
        }
    }
    return kept.simplified();
}

QString OutsideName(std::u16string_view name) {
    return OutsideName(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace vantric::desktop::ui
