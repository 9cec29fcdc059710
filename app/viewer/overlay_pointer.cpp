/*
 * Feeds the overlay's ImGui context a pointer built from the window's own SDL events, and tells
 * whether the overlay, as last drawn, claims the pointer at a point. Take is called for each
 * window event and records the position, whether the pointer is inside, and for each of three
 * buttons whether it is held and whether it was pressed since the last frame. Apply copies this
 * into ImGuiIO before a frame and clears the pressed flags. OverlayTakesPointer reads ImGui's
 * internal context: the active item, the popup stack and the window list.
 */
#include "app/viewer/overlay_pointer.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

namespace vantric::viewer {
namespace {

// ImGui's button slot of an SDL button; -1 for the others.
int SlotOf(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return 0;
        case SDL_BUTTON_RIGHT: return 1;
        case SDL_BUTTON_MIDDLE: return 2;
        default: return -1;
    }
}

}  // namespace

void OverlayPointer::Take(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            x_ = event.motion.x;
            y_ = event.motion.y;
            inside_ = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            // Button events move the position too, so a press that arrives without a motion event
            // lands where it happened; buttons other than left, right and middle update only the
            // position.
            x_ = event.button.x;
            y_ = event.button.y;
            const int slot = SlotOf(event.button.button);
            if (slot < 0) break;
            const bool down = event.type == SDL_MOUSEBUTTONDOWN;
            down_[slot] = down;
            // The press latches until the next Apply, so a down and an up between two frames still
            // reach ImGui as one frame held.
            if (down) pressed_[slot] = true;
            break;
        }
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_ENTER) inside_ = true;
            if (event.window.event == SDL_WINDOWEVENT_LEAVE) inside_ = false;
            break;
        default: break;
    }
}

void OverlayPointer::Apply(ImGuiIO& io) {
    bool anyDown = false;
    for (int i = 0; i < 3; ++i) {
        io.MouseDown[i] = down_[i] || pressed_[i];
        anyDown = anyDown || io.MouseDown[i];
        pressed_[i] = false;
    }
    // The position is reported while the pointer is inside or a button is held, so a drag that
    // leaves the window keeps tracking; otherwise -FLT_MAX, which ImGui reads as no mouse.
    io.MousePos =
        inside_ || anyDown ? ImVec2(static_cast<float>(x_), static_cast<float>(y_)) : ImVec2(-FLT_MAX, -FLT_MAX);
}

bool OverlayTakesPointer(ImGuiContext& overlay, int x, int y) {
    // An item that holds the press keeps the pointer even when the point is outside its window.
    if (overlay.ActiveId != 0) return true;
    for (const ImGuiPopupData& popup : overlay.OpenPopupStack)
        if (popup.Window && (popup.Window->Flags & ImGuiWindowFlags_Modal)) return true;
    const ImVec2 point(static_cast<float>(x), static_cast<float>(y));
    for (const ImGuiWindow* window : overlay.Windows) {
        if (!window->Active || window->Hidden || (window->Flags & ImGuiWindowFlags_NoMouseInputs)) continue;
        if (window->Rect().Contains(point)) return true;
    }
    return false;
}

}  // namespace vantric::viewer
