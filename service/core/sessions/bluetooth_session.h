// A phone's file-browser or presentation session on the Bluetooth link: while it runs it
// takes the link's messages from the shared ring (FileBrowserBluetoothThread or
// PresentationBluetoothThread). A presentation session closes the helper's presentation and
// lets its channel go when it ends, as a TCP session does.
//
// Threads: one session thread; it ends on a false answer (the done event is set) or Stop.
#pragma once

#include <atomic>
#include <thread>

#include "platform/sync/event.h"
#include "service/core/phone/phone_message_sinks.h"
#include "service/core/sessions/session_parts.h"

namespace vantric::service {

class BluetoothSession {
public:
    BluetoothSession(const PhoneSessionRequest& request, const PhoneSessionParts& parts);
    ~BluetoothSession();
    BluetoothSession(const BluetoothSession&) = delete;
    BluetoothSession& operator=(const BluetoothSession&) = delete;

    bool Start();
    void Stop();

private:
    void Run();
    // Hands each waiting message to handle until the ring is empty; false when handle
    // ended the session.
    template <typename Handle>
    bool Drain(Handle&& handle);

    const PhoneSessionRequest request_;
    const PhoneSessionParts parts_;
    platform::Event stop_{true, false};
    std::thread thread_;
};

}  // namespace vantric::service
