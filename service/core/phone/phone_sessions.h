// The phone's file-browser and presentation sessions: at most one over TCP (with its
// listener on the session port) and one over the Bluetooth link. Both end together when a
// session sets the done event (or the link stops).
//
// Threads: the sessions thread, started with the first session or request, ends the
// sessions once they are over and opens each TCP session asked for after the one before has
// ended, so that no caller waits for a session's end. Requests come from the dispatch
// thread; Stop from the link's stop sequence.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sync/event.h"
#include "service/core/phone/phone_message_sinks.h"
#include "service/core/phone/wifi_network_tcp.h"

namespace vantric::service {

class CNetwork;

class PhoneSessions {
public:
    // How many TCP requests may wait for the sessions thread; more are refused at once.
    static constexpr size_t kMaxWaitingRequests = 4;

    // Receives the outcome of a TCP request: true when the listener waits for the phone.
    using TcpAnswer = std::function<void(bool open)>;

    PhoneSessions(PhoneMessageSinks& sinks, std::string bindAddress, uint16_t sessionPort, CNetwork* bluetooth,
                  PhoneMessageRing* ring, platform::Event* bluetoothSessionEvent);
    ~PhoneSessions();
    PhoneSessions(const PhoneSessions&) = delete;
    PhoneSessions& operator=(const PhoneSessions&) = delete;

    // Asks for a TCP session of the kind asked for, for the phone at phoneIpv4 (network
    // order; only it may connect), and returns at once. The session there makes way when it
    // is idle or belongs to the same address; a session of another phone that is running a
    // command (a download, a delete) is kept, and the request is refused. The answer comes
    // from the sessions thread once the session there has ended and the new one listens, or
    // at once for a refusal.
    void RequestTcp(bool presentation, uint32_t slideWidth, uint32_t phoneIpv4, TcpAnswer answer);
    // RequestTcp, waiting for its answer: for callers that may wait (not the dispatcher).
    bool OpenTcp(bool presentation, uint32_t slideWidth, uint32_t phoneIpv4);
    // Opens a Bluetooth session unless one exists; true when a session is open.
    bool OpenBluetooth(bool presentation, uint32_t slideWidth);
    // A Bluetooth session exists and takes the link's data from the dispatcher.
    bool BluetoothSessionTakesData() const;
    // The Bluetooth link ended: its session ends too.
    void BluetoothLinkEnded();
    bool tcpSessionOpen() const;
    bool bluetoothSessionOpen() const;
    // Ends every session, refuses waiting requests and joins the sessions thread.
    void Stop();

private:
    struct TcpRequest {
        bool presentation = false;
        uint32_t slideWidth = 0;
        uint32_t phoneIpv4 = 0;
        TcpAnswer answer;
    };

    // Starts the sessions thread unless it runs; called under lock_.
    bool EnsureThreadLocked();
    void SessionsThread();
    // Ends the sessions and forgets them (the sessions thread).
    void EndSessions();
    // Opens the TCP session of a request (the sessions thread); true when it listens.
    bool OpenTcpSession(const TcpRequest& request);

    PhoneMessageSinks& sinks_;
    const std::string bindAddress_;
    const uint16_t sessionPort_;
    CNetwork* const bluetooth_;
    PhoneMessageRing* const ring_;
    platform::Event* const bluetoothSessionEvent_;

    mutable std::mutex lock_;
    std::unique_ptr<CWifiNetwork_TCP> tcpTransport_;
    bool tcpSession_ = false;
    uint32_t tcpPhone_ = 0;  // the address the TCP session serves
    bool bluetoothSession_ = false;
    std::deque<TcpRequest> requests_;
    bool stopping_ = false;
    std::atomic<bool> takesData_{false};
    // Set by the TCP session while it runs one of the phone's commands.
    std::atomic<bool> busy_{false};
    platform::Event done_{true, false};
    platform::Event requested_{true, false};
    platform::Event stop_{true, false};
    std::thread thread_;
};

}  // namespace vantric::service
