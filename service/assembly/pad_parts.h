// The service's virtual pads and the hooks by which phones, peers and the peer host reach
// them.
#pragma once

#include <atomic>
#include <memory>

#include "platform/store/store.h"
#include "service/assembly/phone_input_sinks.h"
#include "service/core/input/input_context.h"
#include "service/core/pads/virtual_pads.h"
#include "service/remote/peers/peer_host_context.h"

namespace vantric::service {

struct ServiceRuntime;
class InputService;

// The pads with this installation's store, drvcheck64 beside the service, the DSU port of
// the runtime configuration, the unplug settings of the service's record, and rumble sent
// to the peer whose input came last (or to the LAN peers).
std::unique_ptr<VirtualPads> MakeVirtualPads(ServiceRuntime& rt, const platform::Store& store,
                                             const std::atomic<InputService*>& input);

// Gamepad-setup answers to phones: from the phone UDP transport to the sender, or on the
// Bluetooth link.
PhoneAnswer MakePhoneAnswer(ServiceRuntime& rt);

// The peers' pad messages; gamepad-setup answers go back on the peer's channel behind the
// input category byte.
void SetPeerPadHooks(InputContext& context, VirtualPads& pads);

// What the peer host does to the pads when the last client leaves; nothing while the pads
// are not made.
void SetPeerHostPadHooks(PeerHostContext& context, const std::atomic<VirtualPads*>& pads);

}  // namespace vantric::service
