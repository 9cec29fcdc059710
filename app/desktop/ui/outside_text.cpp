#include "app/desktop/ui/outside_text.h"

#include "base/outside_text.h"

namespace vantric::desktop::ui {

QString OutsideName(const QString& name) {
    QString kept;
    kept.reserve(name.size());
    for (const QChar c : name) {
        if (c.isSpace()) {
            kept.append(u' ');
        } else if (!IsControlOrReordering(c.unicode())) {
            kept.append(c);
        }
    }
    return kept.simplified();
}

QString OutsideName(std::u16string_view name) {
    return OutsideName(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace vantric::desktop::ui
