// Whether this session has an X11 display the helper can drive. Under Wayland, XTest and
// root-window capture reach only Xwayland clients, so such a session counts as unusable.
#pragma once

#include <optional>
#include <string>

namespace vantric::platform::x11 {

// A text that says why the desktop cannot be used, or none when $DISPLAY is an X11 server
// that answers and offers XTest and RandR.
std::optional<std::string> DisplaySessionProblem();

}  // namespace vantric::platform::x11
