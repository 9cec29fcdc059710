// Starts and ends the phone's sessions for the phone link (its StartTcpSession,
// StartBluetoothSession and EndPhoneSessions): at most one TCP and one Bluetooth session.
//
// Threads: called from the phone link's dispatcher (start) and its teardown thread (end);
// one lock covers both.
#pragma once

#include <memory>
#include <mutex>

#include "service/core/phone/phone_message_sinks.h"
#include "service/core/sessions/bluetooth_session.h"
#include "service/core/sessions/session_parts.h"
#include "service/core/sessions/tcp_session.h"

namespace vantric::service {

class PhoneSessionHost {
public:
    explicit PhoneSessionHost(PhoneSessionParts parts) : parts_(std::move(parts)) {}
    ~PhoneSessionHost() { EndPhoneSessions(); }

    bool StartTcpSession(const PhoneSessionRequest& request);
    bool StartBluetoothSession(const PhoneSessionRequest& request);
    void EndPhoneSessions();

private:
    const PhoneSessionParts parts_;
    std::mutex lock_;
    std::unique_ptr<TcpSession> tcp_;
    std::unique_ptr<BluetoothSession> bluetooth_;
};

}  // namespace vantric::service
