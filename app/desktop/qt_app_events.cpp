/*
 * Each pipe-handler event becomes a closure holding copies of its arguments, and Post queues it
 * for the GUI thread. Post checks the window under the mutex and queues the closure with a
 * QPointer, so a call is skipped both after Detach and when the window is destroyed before it
 * runs. Confirmation and autostart go to the stored callbacks instead of the window.
 */
#include "app/desktop/qt_app_events.h"

#include "app/desktop/connection_confirmation.h"
#include "app/desktop/ui/gui_hand_over.h"

namespace vantric::desktop {

QtAppEvents::QtAppEvents(MainWindow* window, std::function<void(const ClientRecord&)> confirm,
                         std::function<void(bool)> setAutoStart)
    : window_(window), confirm_(std::move(confirm)), setAutoStart_(std::move(setAutoStart)) {}

void QtAppEvents::Detach() {
    // Taking the same lock as Post means that once Detach returns, no later Post can queue a call;
    // calls queued before it still check their QPointer.
    std::lock_guard guard(lock_);
    window_.clear();
}

void QtAppEvents::Post(std::function<void(MainWindow&)> call) {
    std::lock_guard guard(lock_);
    if (!window_) return;
    // The QPointer is copied into the closure because the queued call may run after the window has
    // been destroyed.
    ui::RunOnGuiThread([target = window_, call = std::move(call)] {
        if (target) call(*target);
    });
}

void QtAppEvents::RemotePartyConnected(const std::u16string& name) {
    Post([name](MainWindow& w) { w.RemotePartyConnected(name); });
}

void QtAppEvents::RemotePartyGone() {
    Post([](MainWindow& w) { w.RemotePartyGone(); });
}

void QtAppEvents::AccountInfo(const std::vector<uint8_t>& payload) {
    Post([payload](MainWindow& w) { w.AccountInfo(payload); });
}

void QtAppEvents::ConnectionInfo(const std::vector<uint8_t>& payload) {
    Post([payload](MainWindow& w) { w.ConnectionInfo(payload); });
}

void QtAppEvents::RelayStateChanged(uint8_t state) {
    Post([state](MainWindow& w) { w.RelayStateChanged(state); });
}

void QtAppEvents::ConfirmConnection(const ClientRecord& client) {
    // The window argument is unused here, but going through Post still drops the call once
    // detached.
    Post([client, confirm = confirm_](MainWindow&) { confirm(client); });
}

void QtAppEvents::PartyLeft(uint64_t clientId) {
    Post([clientId](MainWindow&) { ClosePartyConfirmation(clientId); });
}

void QtAppEvents::SetAutoStart(bool enable) {
    Post([enable, set = setAutoStart_](MainWindow&) { set(enable); });
}

}  // namespace vantric::desktop
