// The desktop app's main window and tray icon: a side bar of five items switching the page
// area between the Connection, Computers, Games, Settings and About pages, a status line,
// the account button, and the tray icon with its Open/Exit menu. Normally hidden: opening
// starts the outside UI program, and the window shows itself only when that fails. Only the
// tray icon is made at start; the window's content is made when it first shows (or is
// asked for), from what arrived until then.
//
// Lives on the GUI thread; the pipe handler reaches it only through QtAppEvents (queued
// calls carrying copies), service requests go through ServiceRequests.
#pragma once

#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/page_context.h"
#include "app/desktop/settings_copy.h"
#include "app/shell/service_check.h"
#include "app/shell/service_state_query.h"

namespace vantric::desktop {

class ConnectionPage;
namespace ui {
class GdipLabel;
class HoverButton;
class PictureButton;
}  // namespace ui

class MainWindow : public QWidget {
    Q_OBJECT

public:
    enum class Page { Connection, Computers, Games, Settings, About };

    struct Parts {
        const app::LanguageText& texts;
        ServiceRequests& service;
        app::ViewerSessions& viewer;
        Prompt& prompt;
        // Starts the outside UI program; true when it started.
        std::function<bool()> launchUiApp;
        // The tray's Exit, once the tray icon is gone: makes every program of the system
        // quit, this one included.
        std::function<void()> quitAll;
        // What the login, profile, settings, games and about pages use; null: empty pages.
        const PageServices* pages = nullptr;
    };

    explicit MainWindow(Parts parts);

    // The tray's left click and Open, a second start: the UI program, else this window.
    void Open();
    // Brings the window to the front.
    void ShowUp();
    void ShowPage(Page page);

    // Events of the service, on the GUI thread.
    void RemotePartyConnected(const std::u16string& name);
    void RemotePartyGone();
    void AccountInfo(const std::vector<uint8_t>& payload);
    void ConnectionInfo(const std::vector<uint8_t>& payload);
    void RelayStateChanged(uint8_t state);
    // The settings copy as the service sent it at start-up.
    void SettingsFetched(const SettingsRecord& settings);
    // The answers of the start-up state query.
    void ServiceStateQueried(const app::ServiceState& state);
    // The service's pipe is missing (after the start-up check, or it went away): what is
    // wrong and the next step on the connection page and in the tray icon's tool tip.
    void ServiceAbsent(app::ServiceAbsence absence);
    // The service's pipe is there (again): the page and the tray's tool tip say so no more.
    void ServicePresent();

    SettingsCopy& settings() { return settings_; }
    const CloudCopies& cloud() const { return cloud_; }
    const PageContext& context() const { return context_; }
    ConnectionPage* connectionPage();
    // The shown page of an item; null for an on-demand page not chosen, and for the Computers
    // and About pages until the window first shows or one of them is chosen.
    QWidget* page(Page page) const { return pages_[static_cast<size_t>(page)]; }
    ui::PictureButton* sideBarItem(Page page);
    QSystemTrayIcon* tray() const { return tray_; }
    QString statusText() const;
    QString accountButtonText();
    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Escape and Enter hide the window, as its OK and Cancel would, when the window itself
    // has the keyboard; a key a page or field passes on does not.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Makes the window's content, once.
    void Build();
    void BuildSideBar();
    // Makes the Computers and About pages, hidden, unless made: a start with the tray alone
    // never pays for them. They are kept from then on.
    void MakeLastingPages();
    void BuildTray();
    void OnAccountButton();
    void TrayExit();
    void UpdateConnectionBlock();
    void UpdateAccountBlock();
    void UpdateRelayState(uint8_t state);
    void ShowStatus(const QString& text);
    QString AbsenceText(app::ServiceAbsence absence) const;
    QString Text(std::u16string_view key) const { return context_.Text(key); }

    Parts parts_;
    SettingsCopy settings_;
    CloudCopies cloud_;
    PageContext context_;
    QString statusText_;
    std::optional<uint8_t> relayShown_;  // the last relay state shown
    std::optional<app::ServiceAbsence> absence_;
    bool built_ = false;
    ui::GdipLabel* status_ = nullptr;
    ui::HoverButton* account_ = nullptr;
    QWidget* pageArea_ = nullptr;
    ConnectionPage* connectionPage_ = nullptr;
    std::array<ui::PictureButton*, 5> items_{};
    std::array<QPointer<QWidget>, 5> pages_{};
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace vantric::desktop
