// The remote-desktop host inside the service: its context made from the service's runtime
// (library, pipe, settings, LAN signalling through the phone link, cloud account, input).
#pragma once

#include <atomic>

#include "service/remote/peers/peer_host_context.h"

namespace vantric::service {

struct ServiceRuntime;
class CloudAccount;
class InputService;

// The runtime's pipe, UI messenger, phone link and library binding must exist (start-up
// step 5 and later). While `cloud` or `input` hold null, their hooks give the answers of a
// part that is not there.
PeerHostContext MakePeerHostContext(ServiceRuntime& runtime, const std::atomic<CloudAccount*>& cloud,
                                    const std::atomic<InputService*>& input, ScreenStreamControl* screen,
                                    PeerAudioControl* audio);

}  // namespace vantric::service
