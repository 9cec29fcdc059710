// TcpSession: a phone's file-browser or presentation session on the session port. Only the
// phone that asked for the session may connect. A file session receives up to 1024 bytes at
// a time into its own ring, which FileBrowserTcpThread hands to the file commands; a
// presentation session reads up to 256 bytes at a time and relays them itself.
//
// Threads: TcpSessionAcceptThread (then TcpSessionReceiveThread or PresentationTcpThread on
// the same thread) and FileBrowserTcpThread. Any failure or the end sets the done event;
// the owner then stops the session, which shuts the sockets down and joins both.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/sync/event.h"
#include "service/core/phone/phone_message_ring.h"
#include "service/core/phone/phone_message_sinks.h"
#include "service/core/sessions/session_parts.h"

namespace vantric::service {

class CWifiNetwork_TCP;

class TcpSession {
public:
    // request.transport must be the session port's listener; false from Start otherwise.
    TcpSession(const PhoneSessionRequest& request, const PhoneSessionParts& parts);
    ~TcpSession();
    TcpSession(const TcpSession&) = delete;
    TcpSession& operator=(const TcpSession&) = delete;

    bool Start();
    void Stop();

private:
    void AcceptThread();
    void ReceiveLoop();
    void PresentationLoop();
    void FileBrowserThread();

    const PhoneSessionRequest request_;
    const PhoneSessionParts parts_;
    CWifiNetwork_TCP* const transport_;
    PhoneMessageRing ring_;
    platform::Event data_{true, false};
    platform::Event stop_{true, false};
    std::atomic<bool> stopping_{false};
    std::thread accept_;
    std::thread browser_;
};

}  // namespace vantric::service
