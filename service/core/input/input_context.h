// What the input synthesis takes from the rest of the service. Every part defaults to its
// do-nothing object, so the input path runs before the pads, shell actions or peer link are
// wired; a part is never null.
#pragma once

#include <string>

#include "base/null_object.h"
#include "service/core/input/pad_control.h"
#include "service/core/input/session_desktop_control.h"
#include "service/core/input/shell_action_target.h"
#include "service/core/peers/peer_channel.h"

namespace vantric {
class PipeEndpoint;
}

namespace vantric::service {

struct InputContext {
    // The service's pipe endpoint; the capture helper is reached through it. Required.
    PipeEndpoint* pipe = nullptr;

    // The pad bus and vJoy devices (OpenInputDevices) and the peers' pad messages.
    PadControl* pads = &NullObject<PadControl>();
    // The peers' shell actions.
    ShellActionTarget* shell = &NullObject<ShellActionTarget>();
    // The input answers (04 05 ...) to a remote peer on its own channel.
    PeerChannel* peers = &NullObject<PeerChannel>();
    // The session desktop's Caps Lock state and its foreground window.
    SessionDesktopControl* desktop = &NullObject<SessionDesktopControl>();

    // Folder of drvcheck64; empty means the service's own folder.
    std::string toolFolder;
};

}  // namespace vantric::service
