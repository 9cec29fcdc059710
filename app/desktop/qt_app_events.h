// The pipe handler's events handed to the GUI thread: each call copies its arguments into a
// queued call on the main window, so no widget is touched off the GUI thread. After Detach
// (the window is going away) events are dropped.
#pragma once

#include <QPointer>

#include <functional>
#include <mutex>

#include "app/desktop/main_window.h"
#include "app/shell/app_events.h"

namespace vantric::desktop {

class QtAppEvents : public app::AppEvents {
public:
    // `confirm` and `setAutoStart` run on the GUI thread.
    QtAppEvents(MainWindow* window, std::function<void(const ClientRecord&)> confirm,
                std::function<void(bool)> setAutoStart);
    // Called on the GUI thread before the window is destroyed.
    void Detach();

    void RemotePartyConnected(const std::u16string& name) override;
    void RemotePartyGone() override;
    void AccountInfo(const std::vector<uint8_t>& payload) override;
    void ConnectionInfo(const std::vector<uint8_t>& payload) override;
    void RelayStateChanged(uint8_t state) override;
    void ConfirmConnection(const ClientRecord& client) override;
    void PartyLeft(uint64_t clientId) override;
    void SetAutoStart(bool enable) override;

    // Queues `call` to run with the window on its thread (from any thread); dropped once
    // detached.
    void Post(std::function<void(MainWindow&)> call);

private:
    std::mutex lock_;
    QPointer<MainWindow> window_;
    const std::function<void(const ClientRecord&)> confirm_;
    const std::function<void(bool)> setAutoStart_;
};

}  // namespace vantric::desktop
