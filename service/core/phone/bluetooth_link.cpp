/*
 * Runs the phone's Bluetooth link on two threads. The accept thread takes connections and starts a
 * client thread, which reads frames into the shared ring and signals either the session's event or
 * the general data event. threadLock_ serialises starting, restarting and stopping, while
 * stopping_ and acceptRunning_ are atomics that the threads read. RestartBluetooth follows the
 * radio: with one present it starts listening when not already accepting, without one it stops,
 * and then it tells the app and the UI the radio's state.
 */
#include "service/core/phone/bluetooth_link.h"

#include "base/json_util.h"
#include "base/log.h"
#include "base/utf16.h"
#include "platform/sync/event.h"
#include "service/core/ui/app_messages.h"

namespace vantric::service {
namespace {

constexpr size_t kRadioTextCapacity = 256;

}  // namespace

BluetoothLink::BluetoothLink(BluetoothLinkTargets targets) : t_(std::move(targets)) {}

BluetoothLink::~BluetoothLink() { Stop(); }

bool BluetoothLink::StartAccepting() {
    std::lock_guard lock(threadLock_);
    if (acceptRunning_.load() || !transport_.listening()) return false;
    stopping_.store(false);
    // The flag is set before Start and cleared if Start fails, so it stays true only while a
    // thread runs.
    acceptRunning_.store(true);
    if (accept_.Start("bt accept", [this] { AcceptThread(); })) return true;
    acceptRunning_.store(false);
    return false;
}

void BluetoothLink::AcceptThread() {
    for (;;) {
        const int result = transport_.Accept();
        // A result of 2 or a stop request ends accepting, and 1 retries; any other result is a new
        // client.
        if (result == 2 || stopping_.load()) break;
        if (result == 1) continue;
        // The previous client thread has ended or is ending: a new link is only accepted
        // once the connected flag was cleared.
        client_.Start("bt client", [this] { ClientThread(); });
    }
    acceptRunning_.store(false);
}

void ReadBluetoothFrames(const std::shared_ptr<PhoneStream>& stream, const BluetoothLinkTargets& targets) {
    uint8_t buffer[kPhoneMessageLimit];
    for (;;) {
        uint32_t length = 0;
        // A failed read ends the link, and empty frames are skipped.
        if (stream->ReadFrame(buffer, sizeof(buffer), length) != 0) return;
        if (length == 0) continue;
        // Each frame is pushed before its event is set, so the woken waiter finds it in the ring.
        targets.ring->Push(TransportKind::Bluetooth, nullptr, buffer, length, stream);
        if (targets.sessionTakesData && targets.sessionTakesData()) {
            if (targets.sessionDataEvent) targets.sessionDataEvent->Set();
        } else if (targets.dataEvent) {
            targets.dataEvent->Set();
        }
    }
}

void BluetoothLink::ClientThread() {
    const auto stream = transport_.client();
    if (!stream) return;
    ReadBluetoothFrames(stream, t_);
    stream->Shutdown();
    // The app and the peer list are told only when the link was still marked connected.
    if (transport_.TakeConnected()) {
        SendToApp(t_.pipe, AppMsg::ClientDisconnected, {});
        if (t_.peerListEvent) t_.peerListEvent->Set();
    }
    if (t_.linkEnded) t_.linkEnded();
}

void BluetoothLink::EndAcceptThread() {
    // The sockets are woken first so the blocking Accept and ReadFrame return and both waits can
    // finish. The listener is released only after that.
    transport_.WakeSockets();
    accept_.Wait();
    client_.Wait();
    transport_.ReleaseListener();
}

void BluetoothLink::RestartBluetooth() {
    std::u16string radioText;
    {
        std::lock_guard lock(threadLock_);
        if (transport_.QueryRadio()) {
            // When already accepting with a radio present, the return also skips the messages to
            // the app and the UI below.
            if (acceptRunning_.load()) return;
            EndAcceptThread();
            if (transport_.Listen()) {
                stopping_.store(false);
                acceptRunning_.store(true);
                if (!accept_.Start("bt accept", [this] { AcceptThread(); })) acceptRunning_.store(false);
            }
            transport_.GetLocalAddressText(radioText, kRadioTextCapacity);
        } else {
            // With no radio, stopping_ makes a woken AcceptThread leave, and radioText stays
            // empty, so the app receives an empty state.
            stopping_.store(true);
            EndAcceptThread();
        }
    }
    SendToApp(t_.pipe, AppMsg::BluetoothState, Utf16LeBytes(radioText, false));
    SendBluetoothInfoToUi();
}

std::u16string BluetoothLink::RadioText() {
    std::u16string text;
    transport_.GetLocalAddressText(text, kRadioTextCapacity);
    return text;
}

std::string BluetoothLink::BluetoothInfoJson() const {
    const auto radio = transport_.radio();
    Json::Value root(Json::objectValue);
    root["addr"] = radio ? platform::BluetoothAddressText(radio->address) : std::string();
    root["name"] = radio ? radio->name : std::string();
    return WriteCompactJson(root);
}

void BluetoothLink::SendBluetoothInfoToUi() {
    const std::string json = BluetoothInfoJson();
    SendToUiApp(t_.pipe, UiAppMsg::BluetoothInfo,
                std::span(reinterpret_cast<const uint8_t*>(json.data()), json.size()));
}

void BluetoothLink::Stop() {
    std::lock_guard lock(threadLock_);
    stopping_.store(true);
    EndAcceptThread();
}

}  // namespace vantric::service
