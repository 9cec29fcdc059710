// Whether a compositing manager runs on the X display, so windows with an alpha channel show
// through to what lies below (without one, their transparent pixels show black).
#pragma once

#include <string_view>

namespace vantric::platform::x11 {

// True when the display (empty: $DISPLAY) has an owner of the _NET_WM_CM_S<screen> selection
// of its default screen; false when it has none or cannot be opened.
bool CompositingManagerRunning(std::string_view displayName = {});

}  // namespace vantric::platform::x11
