// Bluetooth on BlueZ: the first local radio, an RFCOMM listener, and the registration of a
// service class with the local SDP server. Without a radio (no adapter, or a kernel without
// AF_BLUETOOTH) every call reports that plainly.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/socket_handle.h"

namespace vantric::platform {

// A 48-bit Bluetooth address, most significant byte first.
using BluetoothAddress = std::array<uint8_t, 6>;

struct BluetoothRadio {
    int deviceId = -1;
    std::string name;
    BluetoothAddress address{};
};

// "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", most significant byte first.
std::string BluetoothAddressText(const BluetoothAddress& address);

// The first local radio, or none (the reason goes to error: EAFNOSUPPORT, ENODEV, ...).
std::optional<BluetoothRadio> QueryBluetoothRadio(int* error = nullptr);

// Asks the radio to accept connections and be discoverable; true when it already was or
// now is discoverable.
bool MakeRadioDiscoverable(const BluetoothRadio& radio);

struct RfcommListener {
    SocketHandle socket;
    uint8_t channel = 0;
    int error = 0;
};

// An RFCOMM stream socket bound to any channel and listening.
RfcommListener ListenRfcomm(int backlog);

// accept() on an RFCOMM listener; the peer's address goes to peer.
SocketHandle AcceptRfcomm(int listener, BluetoothAddress* peer, int* error);

// Publishes the service class (a 128-bit UUID as text) with name and comment on the given
// channel; the registration lasts while the returned handle is kept. Null on failure.
class SdpRegistration;
std::shared_ptr<SdpRegistration> RegisterRfcommService(const std::string& uuid, const std::string& name,
                                                       const std::string& comment, uint8_t channel);

}  // namespace vantric::platform
