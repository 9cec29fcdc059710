// What the main window's pages and dialogs work with. Everything here lives on the GUI
// thread and outlives them.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "app/shell/language_file.h"
#include "app/shell/viewer_sessions.h"
#include "common/protocol/cloud_records.h"
#include "common/settings/settings_record.h"

namespace vantric::desktop {

class Prompt;
class ServiceRequests;
class SettingsCopy;
struct PageServices;

// The service's records as the desktop app last heard of them (secrets already zeroed).
struct CloudCopies {
    AccountRecord account{};
    ConnectionRecord connection{};
    uint8_t relayState = 0;
    std::string hardwareId;  // this PC's, as the service reports it
};

// The text of a language key; empty when the language file lacks it.
QString LanguageString(const app::LanguageText& texts, std::u16string_view key);

struct PageContext {
    const app::LanguageText& texts;
    ServiceRequests& service;
    SettingsCopy& settings;
    const CloudCopies& cloud;
    app::ViewerSessions& viewer;
    Prompt& prompt;
    // What the login, profile, settings, games and about pages use; null: those pages stay
    // empty (a window without the service's pipe).
    const PageServices* pages = nullptr;
    // The settings page's OK reached the service with this record.
    std::function<void(const SettingsRecord&)> settingsApplied;
    // The profile's sign-out reached the service.
    std::function<void()> signedOut;
    // The window the pages and dialogs belong to: answers that arrive after it is gone are
    // dropped.
    QObject* owner = nullptr;

    QString Text(std::u16string_view key) const { return LanguageString(texts, key); }
};

}  // namespace vantric::desktop
