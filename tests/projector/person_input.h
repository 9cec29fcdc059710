// A person at the PC: key presses and clicks sent to an X display through XTest.
#pragma once

#include <string>

namespace vantric::test {

// Presses and releases the key named `keysym` ("p", "space", "f"); false without a display.
bool PressKeyOn(const std::string& display, const char* keysym);
// Clicks the left button at (x, y) of the screen; false without a display.
bool ClickOn(const std::string& display, int x, int y);

}  // namespace vantric::test
