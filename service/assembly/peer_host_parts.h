// The remote-desktop host inside the service: its context made from the service's runtime
// (library, pipe, settings, LAN signalling through the phone link).
#pragma once

#include "service/remote/peers/peer_host_context.h"

namespace vantric::service {

struct ServiceRuntime;

// The runtime's pipe, UI messenger and phone link must exist, and `channel` reach the bound
// library (start-up step 5 and later). The cloud account and the input service reach the
// host later (PeerHost::SetCloudAccount, PeerHost::SetInput).
PeerHostContext MakePeerHostContext(ServiceRuntime& runtime, PeerChannel& channel, ScreenStreamControl* screen,
                                    PeerAudioControl* audio);

}  // namespace vantric::service
