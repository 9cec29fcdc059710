// The remote-desktop host inside the service: its context made from the service's runtime
// (library, pipe, settings, LAN signalling through the phone link, cloud account).
#pragma once

#include <atomic>

#include "service/remote/peers/peer_host_context.h"

namespace vantric::service {

struct ServiceRuntime;
class CloudAccount;

// The runtime's pipe, UI messenger, phone link and library binding must exist (start-up
// step 5 and later). While `cloud` holds null, its hooks give the answers of a part that is
// not there. The input service reaches the host later (PeerHost::SetInput).
PeerHostContext MakePeerHostContext(ServiceRuntime& runtime, const std::atomic<CloudAccount*>& cloud,
                                    ScreenStreamControl* screen, PeerAudioControl* audio);

}  // namespace vantric::service
