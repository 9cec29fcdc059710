// The service's virtual pads and the bridge by which the input service, phones and the peer
// host reach them.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <span>

#include "platform/net/ipv4.h"
#include "platform/store/store.h"
#include "service/core/input/pad_control.h"
#include "service/core/pads/virtual_pads.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::service {

struct ServiceRuntime;
class InputService;

// Sends an answer to a phone: to source from the phone UDP transport, or on the Bluetooth
// link when source is null.
using PhoneAnswer = std::function<void(const platform::Ipv4Address* source, std::span<const uint8_t> answer)>;

// The pads with this installation's store, drvcheck64 beside the service, the DSU port of
// the runtime configuration, the unplug settings of the service's record, and rumble sent
// to the peer whose input came last (or to the LAN peers).
std::unique_ptr<VirtualPads> MakeVirtualPads(ServiceRuntime& rt, const platform::Store& store,
                                             const std::atomic<InputService*>& input);

// Gamepad-setup answers to phones: from the phone UDP transport to the sender, or on the
// Bluetooth link.
PhoneAnswer MakePhoneAnswer(ServiceRuntime& rt);

// The virtual pads behind PadControl. Until they are made (with the input service) pad
// messages are dropped and the peer host's unplugging does nothing. Gamepad-setup answers go
// back to the phone by the phone answer, and to the peer on its channel behind the input
// category byte.
class PadsBridge : public PadControl {
public:
    // Before the phone link starts.
    void SetPhoneAnswer(PhoneAnswer answer) { phoneAnswer_ = std::move(answer); }
    // Once; both live until the process ends.
    void SetPads(VirtualPads* pads, PeerChannel* peers);

    // The bus opens with the pads.
    void OpenPadBus() override {}
    void SwitchOffVJoyDevices() override;
    void UnplugXboxPads() override;
    void DestroyDsuServer() override;

    void PeerXboxPadReport(uint64_t peerId, std::span<const uint8_t> report) override;
    void PeerVJoyPadReport(uint64_t peerId, std::span<const uint8_t> report) override;
    void PeerGamepadSetup(uint64_t peerId, std::span<const uint8_t> command) override;
    void PeerDsuPadReport(uint64_t peerId, std::span<const uint8_t> report) override;

    void PhoneXboxPadReport(std::span<const uint8_t> report) override;
    void PhoneVJoyPadReport(std::span<const uint8_t> report) override;
    void ConfigureVJoyDevices(int count) override;
    void PhoneGamepadSetup(std::span<const uint8_t> command, const platform::Ipv4Address* source) override;
    void PhoneDsuPadReport(std::span<const uint8_t> report) override;

private:
    // The pads, or null (logged) while they are not made.
    VirtualPads* Pads() const;

    std::atomic<VirtualPads*> pads_{nullptr};
    std::atomic<PeerChannel*> peers_{nullptr};
    PhoneAnswer phoneAnswer_;
};

}  // namespace vantric::service
