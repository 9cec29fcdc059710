// The Computers page of the main window: the hosts this PC can view, LAN hosts in the order
// they answered (at most 256, each with its address under its name), then the account's
// hosts from the most recently synchronised, each as a large icon with its name. Showing the
// page starts a host search and hiding it stops the search; a double-click, Enter on the
// selected host or "Connect" in a host's context menu opens a viewer session. A search that
// found nothing says so.
//
// Threads: the GUI thread owns the page. The search reports on its own threads; each report
// reaches the GUI thread as a queued call carrying a copy. LAN hosts and the end reported by
// a search that was stopped since are dropped; an account list that comes late is shown, as
// the account request is not interrupted. The page must outlive the searches it starts.
#pragma once

#include <QWidget>

#include <atomic>
#include <ctime>
#include <functional>
#include <vector>

#include "app/shell/viewer_sessions.h"

class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;

namespace vantric::app {
class LanguageText;
}

namespace vantric::desktop {

class ComputersPage : public QWidget, public app::HostSearchReport {
    Q_OBJECT

public:
    using Clock = std::function<std::time_t()>;

    // now: the current time (UTC seconds), against which account hosts' ages are taken.
    ComputersPage(
        app::ViewerSessions& viewer, const app::LanguageText& texts, QWidget* parent = nullptr,
        Clock now = [] { return std::time(nullptr); });
    ~ComputersPage() override;

    // Reports of the search, from its threads.
    void LanHostFound(const app::LanHostTarget& host) override;
    void CloudHostsFound(const std::vector<app::CloudHostTarget>& hosts) override;
    void SearchDone() override;

    // Stops the search and opens a session to the host of that row (LAN rows come first).
    void ConnectToHostAt(int row);
    // The host context menu for a click at `position` (list viewport coordinates): "Connect",
    // disabled when no host is there. The caller owns it.
    QMenu* MakeHostMenu(const QPoint& position);

    QListWidget* list() const { return list_; }
    QProgressBar* busyBar() const { return busy_; }
    // "No computers found", shown once a search ended without a host.
    QLabel* emptyNote() const { return empty_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void ClearHosts();
    void AddLanHost(const app::LanHostTarget& host);
    void ShowCloudHosts(const std::vector<app::CloudHostTarget>& hosts);
    void ShowWhetherEmpty();

    app::ViewerSessions& viewer_;
    const app::LanguageText& texts_;
    const Clock now_;
    QListWidget* list_;
    QProgressBar* busy_;
    QLabel* empty_;
    std::vector<app::LanHostTarget> lan_;      // row i shows LAN host i
    std::vector<app::CloudHostTarget> cloud_;  // the rows after the LAN rows, in order
    // Counts the page's searches; a report made for an earlier one is dropped.
    std::atomic<uint64_t> search_{0};
};

}  // namespace vantric::desktop
