// The virtual pads (Xbox 360 pads, vJoy devices, the DSU pad-data server) as the input
// service, the phone link and the remote-desktop host reach them. Every method does nothing
// by default, which is how the service behaves without virtual pads. Payloads are the bytes
// after the sub-type (peers) or type byte (phones); receivers check lengths.
#pragma once

#include <cstdint>
#include <span>

#include "platform/net/ipv4.h"

namespace vantric::service {

class PadControl {
public:
    virtual ~PadControl() = default;

    // OpenInputDevices: the pad bus opened, then every vJoy device switched off.
    virtual void OpenPadBus() {}
    virtual void SwitchOffVJoyDevices() {}
    // When the last peer has gone and the settings ask for it.
    virtual void UnplugXboxPads() {}
    virtual void DestroyDsuServer() {}

    // A remote peer's pad messages.
    virtual void PeerXboxPadReport(uint64_t peerId, std::span<const uint8_t> payload) {}
    virtual void PeerVJoyPadReport(uint64_t peerId, std::span<const uint8_t> payload) {}
    virtual void PeerGamepadSetup(uint64_t peerId, std::span<const uint8_t> payload) {}
    virtual void PeerDsuPadReport(uint64_t peerId, std::span<const uint8_t> payload) {}

    // A phone's pad messages. A vJoy report is the 23-byte layout (device, 0, hat, u32
    // buttons, 8 axes); source is the sender's address, or null over Bluetooth.
    virtual void PhoneXboxPadReport(std::span<const uint8_t> payload) {}
    virtual void PhoneVJoyPadReport(std::span<const uint8_t> report) {}
    virtual void ConfigureVJoyDevices(int count) {}
    virtual void PhoneGamepadSetup(std::span<const uint8_t> payload, const platform::Ipv4Address* source) {}
    virtual void PhoneDsuPadReport(std::span<const uint8_t> payload) {}
};

}  // namespace vantric::service
