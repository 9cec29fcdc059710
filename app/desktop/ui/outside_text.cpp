#include "app/desktop/ui/outside_text.h"

#include <QList>

namespace vantric::desktop::ui {
namespace {

constexpr char16_t kLeftToRightIsolate = 0x2066;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

// Control and format characters: invisible, or changing the order or direction of the text
// around them (the Arabic letter mark is a format character too).
bool Dropped(char32_t c) {
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

}  // namespace

QString OutsideName(const QString& name) {
    QString kept;
    kept.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (QChar::isSpace(c)) {
            kept.append(u' ');
        } else if (!Dropped(c)) {
            kept.append(QString::fromUcs4(&c, 1));
        }
    }
    return kept.simplified();
}

QString OutsideName(std::u16string_view name) {
    return OutsideName(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
}

QString LeftToRightRun(const QString& text) {
    if (text.isEmpty()) return text;
    return QChar(kLeftToRightIsolate) + text + QChar(kPopDirectionalIsolate);
}

}  // namespace vantric::desktop::ui
