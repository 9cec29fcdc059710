// Titles of top-level windows, read through the window manager's EWMH properties.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

namespace slidectl {

// The titles (UTF-8) of the managed windows whose WM_CLASS names Impress or PowerPoint.
std::vector<std::string> PresentationWindowTitles(Display* display);
// The title (UTF-8) of the active window, or of the window holding the focus; empty when
// neither has one.
std::string FocusedWindowTitle(Display* display);

}  // namespace slidectl
