// The phone's Bluetooth link: the accept and client threads over CBTHNetwork, the restart
// after device changes, and the radio reports to the desktop app and the UI program.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "platform/sync/solo_thread.h"
#include "service/core/phone/bth_network.h"
#include "service/core/phone/phone_message_ring.h"

namespace vantric {
class PipeEndpoint;
namespace platform {
class Event;
}
}  // namespace vantric

namespace vantric::service {

class PhoneSessions;

struct BluetoothLinkTargets {
    PhoneMessageRing* ring = nullptr;
    platform::Event* dataEvent = nullptr;         // wakes the dispatcher
    platform::Event* sessionDataEvent = nullptr;  // wakes a Bluetooth session's consumer
    platform::Event* peerListEvent = nullptr;     // set when the client goes away
    PipeEndpoint* pipe = nullptr;
    // Whether a Bluetooth session takes the link's data, and the link's end for it.
    std::function<bool()> sessionTakesData;
    std::function<void()> linkEnded;
};

// Reads the client's frames into the ring until its link fails, waking the Bluetooth
// session's consumer while a session takes the data, else the dispatcher.
void ReadBluetoothFrames(const std::shared_ptr<PhoneStream>& stream, const BluetoothLinkTargets& targets);

class BluetoothLink {
public:
    explicit BluetoothLink(BluetoothLinkTargets targets);
    ~BluetoothLink();
    BluetoothLink(const BluetoothLink&) = delete;
    BluetoothLink& operator=(const BluetoothLink&) = delete;

    CBTHNetwork& transport() { return transport_; }
    // Starts the accept thread when the radio listens; false without a radio.
    bool StartAccepting();
    // After a device change: look for the radio again, rebuild the listener when needed,
    // then report the radio to the desktop app (AppMsg 1) and the UI program.
    void RestartBluetooth();
    // "<name>(<address>)" of the radio, empty without one.
    std::u16string RadioText();
    // {"addr":...,"name":...}\n of the radio (empty texts without one) as UiAppMsg 8.
    void SendBluetoothInfoToUi();
    // The JSON text SendBluetoothInfoToUi sends.
    std::string BluetoothInfoJson() const;
    void Stop();

private:
    void AcceptThread();
    void ClientThread();
    void EndAcceptThread();

    BluetoothLinkTargets t_;
    CBTHNetwork transport_;
    std::mutex threadLock_;
    platform::SoloThread accept_;
    std::atomic<bool> acceptRunning_{false};
    platform::SoloThread client_;
    std::atomic<bool> stopping_{false};
};

}  // namespace vantric::service
