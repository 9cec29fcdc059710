// The back ends this machine offers, the best first: uinput for Xbox 360 pads; uhid, else
// uinput, for joysticks; the recording back end where neither device exists. The choice is
// logged.
#pragma once

#include <memory>

#include "platform/pads/pad_backend.h"

namespace vantric::platform {

struct PadBackends {
    std::shared_ptr<PadBackend> xbox;
    std::shared_ptr<PadBackend> joystick;
};

PadBackends ChoosePadBackends();

}  // namespace vantric::platform
