// Driving another program's windows on a test X server as a user would: finding a window by
// its title or class, clicking into it and typing keys through XTest, asking it to close as
// a window manager's close button does, and taking a picture of the screen. A window that
// vanishes meanwhile is skipped, as its program may close it at any moment.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace vantric::test {

// Mapped windows (at any depth) whose title (_NET_WM_NAME or WM_NAME) is `title`.
std::vector<Window> WindowsNamed(Display* display, const std::string& title);
// The first mapped window with that title; 0 when there is none.
Window WindowNamed(Display* display, const std::string& title);
// Waits until a mapped window with that title exists; 0 after the timeout.
Window WaitForWindowNamed(Display* display, const std::string& title, std::chrono::milliseconds timeout);
// True once the window shows more than one colour: its program has painted it (an unpainted
// window shows only its background). False while it is unmapped or gone.
bool Painted(Display* display, Window window);
// Mapped windows (at any depth) whose WM_CLASS instance or class name is `name`.
std::vector<Window> WindowsOfClass(Display* display, const std::string& name);
// The window's parent; 0 when it has none or is gone.
Window ParentOf(Display* display, Window window);

// Moves the pointer to (x, y) of the window and clicks `button` there; nothing when the
// window is gone.
void ClickInWindow(Display* display, Window window, int x, int y, unsigned button = 1);
// Presses and releases the key of `keysym`.
void TypeKey(Display* display, unsigned long keysym);
// Sends WM_DELETE_WINDOW, as a window manager does when its close button is pressed.
void AskToClose(Display* display, Window window);

// The whole screen as 8-bit BGRA rows (width * 4 bytes each).
struct ScreenPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bgra;
};
std::optional<ScreenPicture> TakeScreenPicture(Display* display);

}  // namespace vantric::test
