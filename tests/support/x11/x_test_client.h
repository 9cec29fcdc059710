// Small X clients of the tests: reading a selection as another program would, defining
// RandR monitor layouts on the test server, the Caps Lock state, keys and clicks.
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantric::test {

// The selection's contents converted to `target` (for example "UTF8_STRING"); nullopt
// when the owner refuses or does not answer within 5 s.
std::optional<std::string> ReadSelection(const std::string& selection, const std::string& target);
// The atom names a selection owner lists for TARGETS.
std::vector<std::string> ReadSelectionTargets(const std::string& selection);

struct TestMonitor {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool withOutput = false;  // carries the server's single output
};

// Replaces the server's monitors with these (RandR SetMonitor); true when all were set.
bool DefineMonitors(const std::vector<TestMonitor>& monitors);
// Removes monitors by name.
void DeleteMonitors(const std::vector<std::string>& names);

// Presses and releases Caps Lock through XTest on `display`.
void PressCapsLock(Display* display);
// Presses and releases the key of `keysym` through XTest.
void PressKey(Display* display, KeySym keysym);
// Moves the pointer to (x, y) of the screen and clicks the left button through XTest.
void ClickAt(Display* display, int x, int y);
// True while Caps Lock is locked on `display`.
bool CapsLocked(Display* display);
// Where the pointer is on the screen of `display`.
std::pair<int, int> PointerPosition(Display* display);

}  // namespace vantric::test
