// Top-level windows' titles and owners, read through the window manager's EWMH properties.
#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace slidectl {

// The managed windows whose WM_CLASS names Impress or PowerPoint, in the manager's order.
std::vector<Window> PresentationWindows(Display* display);
// The titles (UTF-8) of those windows.
std::vector<std::string> PresentationWindowTitles(Display* display);
// A window's title (UTF-8): _NET_WM_NAME, else WM_NAME.
std::string WindowTitle(Display* display, Window window);
// The process id the window names in _NET_WM_PID; 0 when it names none.
pid_t WindowProcess(Display* display, Window window);
// The title (UTF-8) of the active window, or of the window holding the focus; empty when
// neither has one.
std::string FocusedWindowTitle(Display* display);

}  // namespace slidectl
