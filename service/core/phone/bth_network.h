// The Bluetooth transport: an RFCOMM listener published under the phone service class, and
// one client link at a time. Without a radio it holds nothing and says so.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/net/bluetooth.h"
#include "service/core/phone/network.h"
#include "service/core/phone/phone_stream.h"

namespace vantric::service {

// The service class under which phones find this PC.
inline constexpr char kPhoneServiceClass[] = "1A223C81-4605-4C88-886B-C2A74671EF8F";

class CBTHNetwork : public CNetwork {
public:
    // Queries the radio and, when one exists, listens (see Listen).
    CBTHNetwork();

    int SendCounted(const void* buffer, uint32_t length, uint32_t& sent) override;
    int Send(const void* buffer, uint32_t length) override;
    int Receive(void* buffer, uint32_t length, uint32_t& received, platform::Ipv4Address* source) override;
    int ReceiveMessage(void* buffer, uint32_t capacity, uint32_t& length) override;
    std::string GetPeerAddressText() override;
    int GetLocalAddressText(std::u16string& text, size_t capacity) override;
    int Accept() override;
    TransportKind GetKind() const override { return TransportKind::Bluetooth; }

    // Looks for the first local radio again; true when one exists.
    bool QueryRadio();
    // Makes the radio discoverable, opens the RFCOMM listener and publishes the service.
    bool Listen();
    // Wakes a blocked accept and the client link's reader (shutdown); nothing is closed.
    void WakeSockets();
    // Closes the listener and withdraws the service; only once its accept thread has ended.
    void ReleaseListener();

    bool radioPresent() const;
    // Why there is no radio (an errno such as EAFNOSUPPORT), 0 with a radio.
    int noRadioReason() const { return noRadioReason_; }
    std::optional<platform::BluetoothRadio> radio() const;
    bool listening() const;
    std::shared_ptr<PhoneStream> client() const;
    bool connected() const { return connected_.load(); }
    // Clears the connected flag; true when it was set (the caller reports the end once).
    bool TakeConnected() { return connected_.exchange(false); }

private:
    mutable std::mutex lock_;
    std::optional<platform::BluetoothRadio> radio_;
    int noRadioReason_ = 0;
    bool discoverable_ = false;
    platform::SocketHandle listener_;
    std::shared_ptr<platform::SdpRegistration> registration_;
    std::shared_ptr<PhoneStream> client_;
    platform::BluetoothAddress peer_{};
    std::atomic<bool> connected_{false};
};

}  // namespace vantric::service
