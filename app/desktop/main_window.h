// The desktop app's main window and tray icon. Lives on the GUI thread; the pipe handler
// reaches it only through QtAppEvents (queued calls carrying copies).
#pragma once

#include <QLabel>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdint>
#include <vector>

#include "app/shell/language_file.h"
#include "common/settings/settings_record.h"

namespace vantric::desktop {

class MainWindow : public QWidget {
    Q_OBJECT

public:
    // `quitAll`: the tray's Exit (every program quits).
    MainWindow(const app::LanguageText& texts, std::function<void()> quitAll);

    // Brings the window to the front (a second start, the tray's Open).
    void ShowUp();

    void RemotePartyConnected(const std::u16string& name);
    void RemotePartyGone();
    void AccountInfo(const std::vector<uint8_t>& payload);
    void ConnectionInfo(const std::vector<uint8_t>& payload);
    void RelayStateChanged(uint8_t state);
    // The settings copy as the service sent it at start-up.
    void SettingsFetched(const SettingsRecord& settings);

    const std::vector<uint8_t>& account() const { return account_; }
    const std::vector<uint8_t>& connection() const { return connection_; }
    const SettingsRecord& settings() const { return settings_; }
    QString statusText() const { return status_->text(); }
    uint8_t relayState() const { return relayState_; }

private:
    QString Text(const char16_t* key) const;

    const app::LanguageText& texts_;
    QLabel* status_;
    QLabel* connectionId_;
    QSystemTrayIcon* tray_ = nullptr;
    std::vector<uint8_t> account_;
    std::vector<uint8_t> connection_;
    SettingsRecord settings_;
    uint8_t relayState_ = 0;
};

}  // namespace vantric::desktop
