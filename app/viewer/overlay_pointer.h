// The overlay's view of the pointer, taken from the window's own mouse events rather than
// from SDL's global mouse state (which XTest and remote X servers do not keep current), and
// whether the overlay takes the pointer at a point: over one of its windows, while a modal
// popup is open, or while one of its items holds the press.
//
// Threads: the viewer's UI thread.
#pragma once

#include <SDL2/SDL_events.h>

struct ImGuiContext;
struct ImGuiIO;

namespace vantric::viewer {

class OverlayPointer {
public:
    // One event of the window.
    void Take(const SDL_Event& event);
    // Sets the overlay's pointer position and buttons for the frame about to start. A press
    // and release between two frames still shows as held for one frame.
    void Apply(ImGuiIO& io);

    bool inside() const { return inside_; }
    int x() const { return x_; }
    int y() const { return y_; }

private:
    int x_ = 0;
    int y_ = 0;
    bool inside_ = false;
    bool down_[3] = {};
    bool pressed_[3] = {};
};

// True when the overlay, as last drawn, takes the pointer at window point (x, y).
bool OverlayTakesPointer(ImGuiContext& overlay, int x, int y);

}  // namespace vantric::viewer
