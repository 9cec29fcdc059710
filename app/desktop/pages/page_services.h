// What the login, profile, settings, games and about pages use of the app: the service's
// pipe, the language texts, the desktop (web pages open with xdg-open) and the autostart
// entry. All of it outlives the pages.
#pragma once

#include <QString>

#include <functional>
#include <string>

#include "app/shell/desktop_actions.h"
#include "app/shell/language_file.h"
#include "app/shell/service_link.h"
#include "app/shell/settings_exchange.h"

class QWidget;

namespace vantric::desktop {

struct PageServices {
    app::ServiceLink& service;
    const app::LanguageText& texts;
    app::DesktopActions& desktop;
    app::AutostartSwitch autostart;
    // A message box with the app's title: OK only, or OK and Cancel (`question`); true for
    // OK. Empty: a QMessageBox.
    std::function<bool(QWidget* parent, const QString& text, bool question)> ask;

    QString Text(const char16_t* key) const;
    // Opens an http(s) address in the browser; anything else is refused (logged).
    void OpenWebPage(const std::string& url) const;
    bool Ask(QWidget* parent, const QString& text, bool question) const;
};

// The layouts are in dialog units of an 11-pixel font: the pages' controls use that size.
inline constexpr int kDialogFontPixels = 11;

}  // namespace vantric::desktop
