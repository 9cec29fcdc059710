#include "app/viewer/viewer_ui.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <optional>

#include "app/viewer/gamepad_forwarder.h"
#include "app/viewer/viewer_session.h"
#include "app/viewer/viewer_window.h"
#include "base/log.h"
#include "platform/sync/named_thread.h"

namespace vantric::viewer {
namespace {

constexpr const char* kLog = "viewer ui";
constexpr int kTurnMs = 8;  // the longest wait while the overlay settles after a change
// The longest wait while only the spinner turns or the caret blinks: they need a few
// drawings a second, not one a turn.
constexpr int kAnimationTurnMs = 100;

// The window an event belongs to; 0 for events of no window.
uint32_t WindowOf(const SDL_Event& event, uint32_t wakeEvent) {
    if (event.type == wakeEvent) return event.user.windowID;
    switch (event.type) {
        case SDL_WINDOWEVENT: return event.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP: return event.key.windowID;
        case SDL_TEXTEDITING: return event.edit.windowID;
        case SDL_TEXTINPUT: return event.text.windowID;
        case SDL_MOUSEMOTION: return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: return event.button.windowID;
        case SDL_MOUSEWHEEL: return event.wheel.windowID;
        default: return 0;
    }
}

}  // namespace

ViewerUi::ViewerUi(std::string programFolder, std::function<void(std::shared_ptr<ViewerSession>)> onClosed,
                   int idleWaitMs)
    : programFolder_(std::move(programFolder)), onClosed_(std::move(onClosed)), idleWaitMs_(idleWaitMs) {}

ViewerUi::~ViewerUi() {
    stop_ = true;
    {
        std::lock_guard guard(lock_);
        WakeLoop();
    }
    if (thread_.joinable()) thread_.join();
    // Sessions whose window never opened.
    for (std::shared_ptr<ViewerSession>& session : pending_) {
        session->End();
        onClosed_(std::move(session));
    }
}

void ViewerUi::Open(std::shared_ptr<ViewerSession> session) {
    std::lock_guard guard(lock_);
    pending_.push_back(std::move(session));
    if (!thread_.joinable()) thread_ = platform::StartThread("viewer ui", [this] { Run(); });
    WakeLoop();
}

void ViewerUi::WakeLoop() {
    const uint32_t type = wakeEvent_.load();
    if (type == 0) return;
    SDL_Event event{};
    event.type = type;
    SDL_PushEvent(&event);
}

void ViewerUi::Run() {
    // The desktop app handles its own signals; SDL must not turn them into quit events.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!video) VLOG_ERROR(kLog, "no video for the viewer: %s", SDL_GetError());
    const bool controllers = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!controllers) VLOG_WARN(kLog, "no game controllers for the viewer: %s", SDL_GetError());
    const uint32_t wakeEvent = video ? SDL_RegisterEvents(1) : static_cast<uint32_t>(-1);
    if (wakeEvent != static_cast<uint32_t>(-1)) wakeEvent_ = wakeEvent;
    std::optional<PadSlots> pads(std::in_place);
    std::vector<std::unique_ptr<ViewerWindow>> windows;
    const auto close = [&](std::unique_ptr<ViewerWindow>& window) {
        std::shared_ptr<ViewerSession> session = window->sharedSession();
        session->End();
        window.reset();
        onClosed_(std::move(session));
    };

    while (!stop_) {
        std::vector<std::shared_ptr<ViewerSession>> opening;
        {
            std::lock_guard guard(lock_);
            opening.swap(pending_);
        }
        for (std::shared_ptr<ViewerSession>& session : opening) {
            std::unique_ptr<ViewerWindow> window =
                video ? ViewerWindow::Open(session, programFolder_, wakeEvent) : nullptr;
            if (window) {
                windows.push_back(std::move(window));
            } else {
                // No window: the session ends at once instead of staying open unseen.
                session->End();
                onClosed_(std::move(session));
            }
        }
        if (!video) {
            SDL_Delay(kTurnMs);
            continue;
        }
        int waitMs = idleWaitMs_;
        for (const std::unique_ptr<ViewerWindow>& window : windows) {
            const ViewerWindow::Motion motion = window->Moving();
            if (motion == ViewerWindow::Motion::Settling) waitMs = std::min(waitMs, kTurnMs);
            if (motion == ViewerWindow::Motion::Animating) waitMs = std::min(waitMs, kAnimationTurnMs);
        }
        SDL_Event event;
        for (bool waited = false; waited ? SDL_PollEvent(&event) : SDL_WaitEventTimeout(&event, waitMs);
             waited = true) {
            // Each window tells its host about changed pads on its next turn.
            if (event.type == SDL_CONTROLLERDEVICEADDED) pads->Added(event.cdevice.which);
            if (event.type == SDL_CONTROLLERDEVICEREMOVED) pads->Removed(event.cdevice.which);
            const uint32_t id = WindowOf(event, wakeEvent);
            for (const std::unique_ptr<ViewerWindow>& window : windows)
                if (window->id() == id) window->HandleEvent(event);
        }
        ++turns_;
        for (const std::unique_ptr<ViewerWindow>& window : windows) window->Frame(*pads);
        for (std::unique_ptr<ViewerWindow>& window : windows)
            if (window->session().ended) close(window);
        std::erase(windows, nullptr);
    }
    {
        // No wake-up is pushed while or after SDL's events stop.
        std::lock_guard guard(lock_);
        wakeEvent_ = 0;
    }
    for (std::unique_ptr<ViewerWindow>& window : windows) close(window);
    windows.clear();
    pads.reset();
    if (controllers) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // SDL frees its per-thread data (the error text) only on threads it made itself.
    SDL_TLSCleanup();
}

}  // namespace vantric::viewer
