// The window of one viewer session on the viewer's UI thread: the picture drawn by the
// playback renderer, the overlay over it, the host's cursor, and the window's mouse and
// keyboard sent to the host through the picture rectangle.
//
// Threads: the UI thread only, from creation to destruction.
#pragma once

#include <SDL2/SDL.h>

#include <bitset>
#include <memory>
#include <string>

#include "app/viewer/gamepad_forwarder.h"
#include "app/viewer/overlay.h"
#include "app/viewer/overlay_pointer.h"
#include "common/playback/viewer_renderer.h"

struct ImGuiContext;

namespace vantric::viewer {

class ViewerSession;

class ViewerWindow {
public:
    // Makes the window, its renderer and overlay, then starts the session's signalling. The
    // session wakes the UI thread with an event of type wakeEvent for this window. Null
    // (logged) when the window or its renderer cannot be made.
    static std::unique_ptr<ViewerWindow> Open(std::shared_ptr<ViewerSession> session, const std::string& programFolder,
                                              uint32_t wakeEvent);
    ~ViewerWindow();
    ViewerWindow(const ViewerWindow&) = delete;
    ViewerWindow& operator=(const ViewerWindow&) = delete;

    uint32_t id() const { return SDL_GetWindowID(window_); }
    SDL_Window* window() const { return window_; }
    ViewerSession& session() { return *session_; }
    const std::shared_ptr<ViewerSession>& sharedSession() const { return session_; }
    const PictureRect& pictureRect() const { return renderer_->pictureRect(); }

    // One event for this window.
    void HandleEvent(const SDL_Event& event);
    // Takes what the session asked for and sends the pads' changes; then, when a picture, an
    // event or the session changed something (or the overlay is still settling), draws the
    // picture and the overlay and presents.
    void Frame(const PadSlots& pads);
    // What on screen moves without an event: the overlay settling after a change (drawn on
    // the next short turn), or only the spinner or the caret (a few drawings a second).
    enum class Motion { Still, Animating, Settling };
    Motion Moving() const;

private:
    ViewerWindow(std::shared_ptr<ViewerSession> session, SDL_Window* window);
    void ForwardMouseButton(const SDL_MouseButtonEvent& event);
    void ForwardMotion(int x, int y);
    void ForwardKey(const SDL_KeyboardEvent& event, bool toHost);
    bool InputGoesToHost() const;
    void ApplyCursorRequest();
    void ShowCursor();
    void ToggleFullScreen();
    void Draw();
    bool Animating() const;

    std::shared_ptr<ViewerSession> session_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<ViewerRenderer> renderer_ = std::make_unique<ViewerRenderer>();  // goes before the window
    ImGuiContext* overlay_ = nullptr;
    OverlayTexts texts_;
    OverlayState state_;
    OverlayPointer pointer_;
    SDL_Rect windowed_{};  // the place and size before full screen
    float scale_ = 1.0f;
    uint8_t buttons_ = 0;                      // the button bits last sent
    std::bitset<SDL_NUM_SCANCODES> keysDown_;  // keys whose press went to the host
    bool overOverlay_ = false;
    uint32_t wakeEvent_ = 0;
    bool changed_ = true;            // something to draw since the last drawing
    int settleFrames_ = 0;           // drawings still due after a change, for the overlay's own state
    SDL_Cursor* current_ = nullptr;  // the host's cursor, not owned unless custom
    SDL_Cursor* custom_ = nullptr;   // the last cursor made from a picture
    SDL_Cursor* arrow_ = nullptr;
    SDL_Cursor* systemCursors_[SDL_NUM_SYSTEM_CURSORS] = {};
    GamepadForwarder pads_;
};

}  // namespace vantric::viewer
