// The viewer's real overlay drawn without a window: an ImGui context of its own with the
// library's font, frames drawn as the window draws them, the pointer moved and clicked, and
// what the overlay shows read back (open popups, window places).
#pragma once

#include <string>

#include "app/viewer/overlay.h"

struct ImGuiContext;
struct ImGuiWindow;

namespace vantric::viewer::test {

class OverlayHarness {
public:
    OverlayHarness(ViewerSession& session, OverlayTexts texts);
    ~OverlayHarness();
    OverlayHarness(const OverlayHarness&) = delete;
    OverlayHarness& operator=(const OverlayHarness&) = delete;

    // One frame; its actions, taken as the window takes them (a quit ends the session).
    OverlayActions Frame();
    // Moves the pointer there for a frame, then presses and releases the left button, one
    // frame each, and draws one more; the actions of all four frames.
    OverlayActions Click(float x, float y);
    // Types the text into whatever has the keyboard, one frame, then presses Enter over two.
    void TypeAndEnter(const std::string& text);

    // The name of the popup on top, empty when none is open.
    std::string TopPopup();
    // True while a text field has the keyboard.
    bool TypingInField();
    // The window whose name contains `part`, as last drawn; null when none.
    ImGuiWindow* WindowNamed(const std::string& part);

private:
    ViewerSession& session_;
    OverlayTexts texts_;
    OverlayState state_;
    ImGuiContext* context_ = nullptr;
};

}  // namespace vantric::viewer::test
