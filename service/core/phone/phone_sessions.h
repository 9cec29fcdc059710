// The phone's file-browser and presentation sessions: at most one over TCP (with its
// listener on the session port) and one over the Bluetooth link. Both end together when a
// session sets the done event (or the link stops).
#pragma once

#include <atomic>
#include <cstdint>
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
    PhoneSessions(PhoneMessageSinks& sinks, std::string bindAddress, uint16_t sessionPort, CNetwork* bluetooth,
                  PhoneMessageRing* ring, platform::Event* bluetoothSessionEvent);
    ~PhoneSessions();
    PhoneSessions(const PhoneSessions&) = delete;
    PhoneSessions& operator=(const PhoneSessions&) = delete;

    // Opens a TCP session of the kind asked for, for the phone at phoneIpv4 (network order;
    // only it may connect), after ending and waiting for any earlier one (both sessions end
    // together); true when the listener waits for the phone.
    bool OpenTcp(bool presentation, uint32_t slideWidth, uint32_t phoneIpv4);
    // Opens a Bluetooth session unless one exists; true when a session is open.
    bool OpenBluetooth(bool presentation, uint32_t slideWidth);
    // A Bluetooth session exists and takes the link's data from the dispatcher.
    bool BluetoothSessionTakesData() const;
    // The Bluetooth link ended: its session ends too.
    void BluetoothLinkEnded();
    bool tcpSessionOpen() const;
    bool bluetoothSessionOpen() const;
    // Ends every session and joins the teardown thread.
    void Stop();

private:
    // Ends the sessions when a TCP session exists and waits for their teardown.
    void EndTcpSessionAndWait();
    // Starts the teardown thread for a first session; called under lock_.
    void EnsureTeardownLocked();
    void TeardownThread();

    PhoneMessageSinks& sinks_;
    const std::string bindAddress_;
    const uint16_t sessionPort_;
    CNetwork* const bluetooth_;
    PhoneMessageRing* const ring_;
    platform::Event* const bluetoothSessionEvent_;

    // Opens and Stop one at a time; taken before lock_, never by the teardown thread.
    std::mutex openLock_;
    mutable std::mutex lock_;
    std::unique_ptr<CWifiNetwork_TCP> tcpTransport_;
    bool tcpSession_ = false;
    bool bluetoothSession_ = false;
    std::atomic<bool> takesData_{false};
    platform::Event done_{true, false};
    platform::Event stop_{true, false};
    std::thread teardown_;
    bool teardownDone_ = false;  // under lock_
};

}  // namespace vantric::service
