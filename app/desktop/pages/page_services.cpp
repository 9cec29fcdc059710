/*
 * Helpers the pages share: translated text lookup, opening of web addresses limited to http(s),
 * and a message box that can be swapped out.
 */
#include "app/desktop/pages/page_services.h"

#include <QMessageBox>

#include "base/log.h"

namespace vantric::desktop {

QString PageServices::Text(const char16_t* key) const {
    const std::u16string text = texts.Lookup(key);
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

void PageServices::OpenWebPage(const std::string& url) const {
    // rfind with position 0 can only match at the start, so this is a prefix test. The refused
    // address itself is not written to the log.
    if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0) {
        VLOG_WARN("pages", "not a web address; not opened");
        return;
    }
    desktop.Execute("open", url, "", "");
}

bool PageServices::Ask(QWidget* parent, const QString& text, bool question) const {
    if (ask) return ask(parent, text, question);
    const QMessageBox::StandardButtons buttons = question ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok;
    return QMessageBox::information(parent, "Vantric", text, buttons) == QMessageBox::Ok;
}

}  // namespace vantric::desktop
