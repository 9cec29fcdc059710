/*
 * Keeps at most one TCP and one Bluetooth session, both guarded by lock_. A start fails when that
 * kind already exists or when the new session's Start fails. EndPhoneSessions takes both out under
 * the lock and lets them be destroyed after releasing it.
 */
#include "service/core/sessions/phone_session_host.h"

namespace vantric::service {

bool PhoneSessionHost::StartTcpSession(const PhoneSessionRequest& request) {
    std::lock_guard lock(lock_);
    if (tcp_) return false;
    auto session = std::make_unique<TcpSession>(request, parts_);
    // A session that failed to start is destroyed here, and the slot stays empty for a later
    // request.
    if (!session->Start()) return false;
    tcp_ = std::move(session);
    return true;
}

bool PhoneSessionHost::StartBluetoothSession(const PhoneSessionRequest& request) {
    std::lock_guard lock(lock_);
    if (bluetooth_) return false;
    auto session = std::make_unique<BluetoothSession>(request, parts_);
    if (!session->Start()) return false;
    bluetooth_ = std::move(session);
    return true;
}

void PhoneSessionHost::EndPhoneSessions() {
    std::unique_ptr<TcpSession> tcp;
    std::unique_ptr<BluetoothSession> bluetooth;
    {
        std::lock_guard lock(lock_);
        tcp = std::move(tcp_);
        // Destruction joins the session threads outside lock_, so a start call is not held up
        // behind them.
        bluetooth = std::move(bluetooth_);
    }
    // Destruction stops and joins the sessions' threads.
}

}  // namespace vantric::service
