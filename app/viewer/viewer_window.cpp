/*
 * Each viewer window is one SDL window with its renderer and its own overlay context, made by Open
 * on the UI thread, which also points the session's wake-up at this window and starts the
 * session's signalling. HandleEvent feeds every event to the overlay and, once the host may take
 * input, turns mouse, wheel and key events into reports sent through the session, tracking held
 * buttons and keys so each release follows its press. Frame, called once a turn, applies the
 * session's cursor and rumble requests, forwards pads, and draws only after a change, for a few
 * settle turns, or while something animates. HandleEvent, Draw and the destructor make this
 * window's overlay context current first, since every window's overlay lives on the same thread.
 */
#include "app/viewer/viewer_window.h"

#include <SDL2/SDL_image.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>
#include <imgui_impl_sdlrenderer.h>

#include "app/viewer/input_mapping.h"
#include "app/viewer/monitor_list.h"
#include "app/viewer/overlay_pointer.h"
#include "app/viewer/viewer_session.h"
#include "base/log.h"

namespace vantric::viewer {
namespace {

constexpr const char* kLog = "viewer window";
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
// The overlay shows hover, popups and sizes a frame or two after what caused them.
constexpr int kSettleFrames = 3;

// The host's standard cursors by resource id.
std::optional<SDL_SystemCursor> SystemCursorOf(uint32_t id) {
    // Only the low 16 bits are compared; an id matching none gives nullopt, and ApplyCursorRequest
    // then keeps the cursor already shown.
    switch (id & 0xFFFF) {
        case 32512: return SDL_SYSTEM_CURSOR_ARROW;
        case 32513: return SDL_SYSTEM_CURSOR_IBEAM;
        case 32514: return SDL_SYSTEM_CURSOR_WAIT;
        case 32515: return SDL_SYSTEM_CURSOR_CROSSHAIR;
        case 32516: return SDL_SYSTEM_CURSOR_ARROW;
        case 32642: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case 32643: return SDL_SYSTEM_CURSOR_SIZENESW;
        case 32644: return SDL_SYSTEM_CURSOR_SIZEWE;
        case 32645: return SDL_SYSTEM_CURSOR_SIZENS;
        case 32646: return SDL_SYSTEM_CURSOR_SIZEALL;
        case 32648: return SDL_SYSTEM_CURSOR_NO;
        case 32649: return SDL_SYSTEM_CURSOR_HAND;
        case 32650: return SDL_SYSTEM_CURSOR_WAITARROW;
        default: return std::nullopt;
    }
}

// Other buttons give 0, so they are neither forwarded nor kept in buttons_.
uint8_t ButtonBit(uint8_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT: return kLeftButton;
        case SDL_BUTTON_RIGHT: return kRightButton;
        case SDL_BUTTON_MIDDLE: return kMiddleButton;
        default: return 0;
    }
}

}  // namespace

std::unique_ptr<ViewerWindow> ViewerWindow::Open(std::shared_ptr<ViewerSession> session,
                                                 const std::string& programFolder, uint32_t wakeEvent) {
    SDL_Window* window =
        SDL_CreateWindow("Quorel Remote Desktop", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) {
        VLOG_ERROR(kLog, "the viewer window cannot be made: %s", SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<ViewerWindow> w(new ViewerWindow(std::move(session), window));
    // A null result makes the UI loop end the session at once, as for a window that could not be
    // made.
    if (w->renderer_->Init(window) != 0) return nullptr;
    int outputWidth = kWidth;
    int outputHeight = kHeight;
    // On a high-density screen the renderer's output is larger than the window's size in points.
    SDL_GetRendererOutputSize(w->renderer_->renderer(), &outputWidth, &outputHeight);
    w->renderer_->SetClientSize(outputWidth, outputHeight);
    // Example: output 2560 wide over kWidth 1280 gives an overlay scale of 2; a smaller output
    // still gives 1.
    w->scale_ = std::max(1.0f, static_cast<float>(outputWidth) / static_cast<float>(kWidth));

    w->overlay_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(w->overlay_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;  // the host's cursor is shown instead
    ImGui::StyleColorsDark();
    LoadOverlayFonts(w->session_->app().ChineseLanguage(), programFolder);
    ImGui_ImplSDL2_InitForSDLRenderer(window);
    ImGui_ImplSDLRenderer_Init(w->renderer_->renderer());
    w->texts_ = OverlayTexts::From(w->session_->app());
    w->arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    w->wakeEvent_ = wakeEvent;
    // The pushed event carries this window's id so the loop routes it here, where HandleEvent
    // calls WakeTaken; the lambda holds only copied values, not the window.
    w->session_->SetWake([wakeEvent, id = w->id()] {
        SDL_Event event{};
        event.type = wakeEvent;
        event.user.windowID = id;
        SDL_PushEvent(&event);
    });
    // Signalling starts last, once the wake-up is set, so the session's threads can wake this
    // window from their first change.
    w->session_->StartSignalling();
    return w;
}

ViewerWindow::ViewerWindow(std::shared_ptr<ViewerSession> session, SDL_Window* window)
    : session_(std::move(session)),
      window_(window),
      pads_([session = session_.get()](std::span<const uint8_t> message) { return session->Send(message); }) {}

ViewerWindow::~ViewerWindow() {
    // Cleared first so the session pushes no more wake-ups for this window; ones already queued
    // match no window id.
    session_->SetWake(nullptr);
    if (overlay_) {
        ImGui::SetCurrentContext(overlay_);
        ImGui_ImplSDLRenderer_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(overlay_);
    }
    // The default cursor is set and shown before this window's cursors are freed, so SDL is not
    // left on a freed cursor.
    SDL_SetCursor(SDL_GetDefaultCursor());
    SDL_ShowCursor(SDL_ENABLE);
    if (custom_) SDL_FreeCursor(custom_);
    if (arrow_) SDL_FreeCursor(arrow_);
    for (SDL_Cursor* cursor : systemCursors_)
        if (cursor) SDL_FreeCursor(cursor);
    renderer_.reset();
    SDL_DestroyWindow(window_);
}

void ViewerWindow::HandleEvent(const SDL_Event& event) {
    ImGui::SetCurrentContext(overlay_);
    // Any event, a wake-up included, makes the next Frame draw.
    changed_ = true;
    if (event.type == wakeEvent_) {
        session_->WakeTaken();
        return;
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
    pointer_.Take(event);
    const bool toHost = InputGoesToHost();
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // A release goes to whoever had the press, so that no button stays down.
            if (event.type == SDL_MOUSEBUTTONUP
                    ? (buttons_ & ButtonBit(event.button.button)) != 0
                    : toHost && !OverlayTakesPointer(*overlay_, event.button.x, event.button.y))
                ForwardMouseButton(event.button);
            break;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel's sign is turned: -1.5 becomes 1.5; zero sends nothing, and the
            // report carries buttons_ so held buttons stay down.
            const float notches = event.wheel.preciseY * (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1 : 1);
            if (toHost && notches != 0) session_->Send(BuildMouseReport(buttons_, 0, 0, WheelNotches(notches)));
            break;
        }
        case SDL_MOUSEMOTION:
            if (toHost && !OverlayTakesPointer(*overlay_, event.motion.x, event.motion.y))
                ForwardMotion(event.motion.x, event.motion.y);
            break;
        case SDL_KEYDOWN:
        // toHost gates only presses; releases follow keysDown_.
        case SDL_KEYUP: ForwardKey(event.key, toHost); break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                int width = 0;
                int height = 0;
                // Taken from the renderer's output rather than the event, whose sizes are in
                // points.
                SDL_GetRendererOutputSize(renderer_->renderer(), &width, &height);
                renderer_->SetClientSize(width, height);
                renderer_->UpdatePictureRect();
            } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                // Only ends the session; the UI loop closes the window once it sees ended.
                session_->End();
            }
            break;
        default: break;
    }
}

void ViewerWindow::ForwardMouseButton(const SDL_MouseButtonEvent& event) {
    const uint8_t bit = ButtonBit(event.button);
    if (bit == 0) return;
    // The report carries the whole mask of held buttons, with no motion and no wheel.
    buttons_ = event.state == SDL_PRESSED ? (buttons_ | bit) : (buttons_ & ~bit);
    session_->Send(BuildMouseReport(buttons_, 0, 0, 0));
}

void ViewerWindow::ForwardMotion(int x, int y) {
    // Window points to renderer pixels: they differ on high-density screens.
    int windowWidth = 0;
    int windowHeight = 0;
    int outputWidth = 0;
    int outputHeight = 0;
    SDL_GetWindowSize(window_, &windowWidth, &windowHeight);
    SDL_GetRendererOutputSize(renderer_->renderer(), &outputWidth, &outputHeight);
    if (windowWidth <= 0 || windowHeight <= 0) return;
    // Example: window 1280 wide, output 2560, x 100 gives px 200; integer division drops
    // fractions.
    const int px = x * outputWidth / windowWidth;
    const int py = y * outputHeight / windowHeight;
    // A point MapPointer maps to nothing sends no move.
    const auto position = MapPointer(px, py, renderer_->pictureRect(), session_->currentMonitor(), session_->desktop());
    if (position) session_->Send(BuildAbsoluteMove(position->first, position->second));
}

// Nothing typed or pointed at goes to the host before it accepted the sign-in, nor while the
// overlay has the keyboard (a text field or a modal popup): a password is typed there.
bool ViewerWindow::InputGoesToHost() const {
    const ImGuiIO& io = ImGui::GetIO();
    // Also false once the session ended, so nothing goes out after the quit.
    return session_->signedIn && !session_->ended && !io.WantCaptureKeyboard && !io.WantTextInput;
}

void ViewerWindow::ForwardKey(const SDL_KeyboardEvent& event, bool toHost) {
    const std::optional<ScanCode> key = ScanCodeOf(event.keysym.scancode);
    const auto index = static_cast<size_t>(event.keysym.scancode);
    // Keys without a scan code, or beyond keysDown_, are dropped both ways, so the tracking stays
    // consistent.
    if (!key || index >= keysDown_.size()) return;
    // A release goes where the press went, so that no key stays down on the host.
    if (event.type == SDL_KEYUP) {
        // A release whose press never went to the host, such as one typed into the overlay, is
        // dropped.
        if (!keysDown_[index]) return;
        keysDown_[index] = false;
    } else {
        if (!toHost) return;
        // Key repeats send further presses while the flag stays set.
        keysDown_[index] = true;
    }
    session_->Send(BuildKey(*key, event.type == SDL_KEYDOWN));
}

void ViewerWindow::ApplyCursorRequest() {
    const std::optional<CursorRequest> request = session_->TakeCursorRequest();
    if (!request) return;
    if (request->systemId != 0) {
        const std::optional<SDL_SystemCursor> system = SystemCursorOf(request->systemId);
        if (!system) return;
        // Each standard cursor is made once and kept for later requests; the destructor frees
        // them.
        SDL_Cursor*& cursor = systemCursors_[*system];
        if (!cursor) cursor = SDL_CreateSystemCursor(*system);
        current_ = cursor;
        return;
    }
    SDL_Surface* image =
        IMG_LoadTyped_RW(SDL_RWFromConstMem(request->png.data(), static_cast<int>(request->png.size())), 1, "PNG");
    if (!image) return;
    SDL_Surface* pixels = SDL_ConvertSurfaceFormat(image, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(image);
    if (!pixels) return;
    SDL_Cursor* made = SDL_CreateColorCursor(pixels, request->hotspotX, request->hotspotY);
    SDL_FreeSurface(pixels);
    // The previous custom cursor is freed only after the new one replaced it; a failed one leaves
    // current_ null, and ShowCursor then changes nothing.
    SDL_Cursor* previous = custom_;
    custom_ = made;
    current_ = made;
    if (made && SDL_GetMouseFocus() == window_) SDL_SetCursor(made);
    if (previous) SDL_FreeCursor(previous);
}

void ViewerWindow::ShowCursor() {
    // SDL's cursor is shared by every window, so only the window under the pointer sets it.
    if (SDL_GetMouseFocus() != window_) return;
    // The overlay's arrow wins over the host's hidden cursor, so its popups can still be pointed
    // at.
    if (overOverlay_) {
        SDL_SetCursor(arrow_);
        SDL_ShowCursor(SDL_ENABLE);
    } else if (session_->cursorHidden) {
        SDL_ShowCursor(SDL_DISABLE);
    } else if (current_) {
        SDL_SetCursor(current_);
        SDL_ShowCursor(SDL_ENABLE);
    }
}

// Like a borderless window over the whole monitor it is on, which works with or without a
// window manager; the earlier place and size come back when it is left.
void ViewerWindow::ToggleFullScreen() {
    if (!state_.fullScreen) {
        SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
        SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
        SDL_Rect monitor{};
        state_.fullScreen = true;
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &monitor) != 0) return;
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, monitor.x, monitor.y);
        SDL_SetWindowSize(window_, monitor.w, monitor.h);
        // Grabbing the keyboard sends system key combinations to the window while it covers the
        // monitor.
        SDL_SetWindowKeyboardGrab(window_, SDL_TRUE);
    } else {
        state_.fullScreen = false;
        SDL_SetWindowKeyboardGrab(window_, SDL_FALSE);
        SDL_SetWindowBordered(window_, SDL_TRUE);
        SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
        SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    }
}

void ViewerWindow::Frame(const PadSlots& pads) {
    // A stream the host stopped ends the session; the UI loop closes the window this turn, so
    // nothing is drawn.
    if (session_->quitRequested) {
        session_->End();
        return;
    }
    ApplyCursorRequest();
    // The host takes pads only after the sign-in; until a change has gone out it is tried
    // again each turn.
    if (session_->signedIn) pads_.Rescan(pads);
    pads_.Poll(pads);
    if (const std::optional<RumbleRequest> rumble = session_->TakeRumbleRequest())
        GamepadForwarder::Rumble(pads, rumble->pad, rumble->low, rumble->high);
    // Example: a change sets 3 and draws; the next three quiet turns draw with 2, 1, 0; a fourth
    // draws only while animating. Moving reports Settling meanwhile, so the loop waits at most its
    // short turn.
    if (std::exchange(changed_, false) || session_->mailbox().HasNewest())
        settleFrames_ = kSettleFrames;
    else if (settleFrames_ > 0)
        --settleFrames_;
    else if (!Animating())
        return;
    Draw();
}

ViewerWindow::Motion ViewerWindow::Moving() const {
    if (settleFrames_ > 0) return Motion::Settling;
    return Animating() ? Motion::Animating : Motion::Still;
}

// The spinner turns and the password field's caret blinks.
bool ViewerWindow::Animating() const { return session_->ShowsSpinner() || session_->passwordPrompt; }

void ViewerWindow::Draw() {
    // The host's picture is drawn first so the overlay lies on top of it.
    renderer_->DrawFrame(session_->mailbox());

    ImGui::SetCurrentContext(overlay_);
    ImGui_ImplSDLRenderer_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    pointer_.Apply(ImGui::GetIO());
    ImGui::NewFrame();
    const OverlayActions actions = DrawOverlay(*session_, texts_, state_, scale_);
    // Worked out after this frame's overlay was built, so ShowCursor right below uses current
    // windows.
    overOverlay_ = pointer_.inside() && OverlayTakesPointer(*overlay_, pointer_.x(), pointer_.y());
    ImGui::Render();
    ImGui_ImplSDLRenderer_RenderDrawData(ImGui::GetDrawData());
    SDL_RenderPresent(renderer_->renderer());
    ShowCursor();
    // Actions run after the present; a quit sets ended and the UI loop closes the window at the
    // end of this turn.
    if (actions.toggleFullScreen) ToggleFullScreen();
    if (actions.quit) session_->End();
}

}  // namespace vantric::viewer
