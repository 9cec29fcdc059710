/*
 * The window thread's side of MediaWindow. Start registers three consecutive user event types,
 * starts the thread and blocks until Run reports whether SDL came up. Run initialises SDL and the
 * image loader, makes the window with a placeholder picture, then Loop takes events until
 * SDL_QUIT. Other threads hand work over by pushing those events: a picture's surface travels
 * inside its event, while a video frame is only announced and its count is kept under videoLock_.
 * Once the loop ends it wakes any waiting decoder and frees the surfaces still queued, and Close
 * then flushes a stray quit.
 */
#include "projector/window/media_window.h"

#include <SDL_image.h>

#include "base/log.h"
#include "platform/sync/named_thread.h"
#include "projector/window/fit_rule.h"
#include "projector/window/placeholder.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";
constexpr int kEventWaitMs = 250;
// The full-screen window's size when the desktop's cannot be read.
constexpr int kFallbackWidth = 400;
constexpr int kFallbackHeight = 300;

}  // namespace

MediaWindow::MediaWindow(std::function<void()> onQuit) : onQuit_(std::move(onQuit)) {}

MediaWindow::~MediaWindow() {
    Quit();
    Join();
}

bool MediaWindow::Start(const MediaWindowOptions& options) {
    // The three types are consecutive: the first carries pictures, the next two announce video
    // frames and full-screen switches. SDL returns (Uint32)-1 when too few remain.
    pictureEvent_ = SDL_RegisterEvents(3);
    if (pictureEvent_ == static_cast<uint32_t>(-1)) {
        VLOG_ERROR(kLog, "no SDL events left for the window");
        return false;
    }
    videoEvent_ = pictureEvent_ + 1;
    fullscreenEvent_ = pictureEvent_ + 2;
    // SDL frees a thread's error text on its own threads alone: this one is ours.
    thread_ = platform::StartThread("media-window", [this, options] {
        Run(options);
        SDL_TLSCleanup();
    });
    // Return before waiting: if no thread started, nothing would ever set ready_ and the wait
    // would never end.
    if (!thread_.joinable()) return false;
    std::unique_lock lock(readyLock_);
    // The predicate covers a notify sent before this wait begins. started_ is read under the same
    // lock that Run wrote it under.
    readyChanged_.wait(lock, [this] { return ready_; });
    return started_;
}

void MediaWindow::Run(MediaWindowOptions options) {
    const bool initialised = Initialise(options);
    // A failed window is torn down, but initialised stays true: Start still succeeds and the loop
    // runs, while Redraw does nothing without renderer_.
    if (initialised && options.window && !MakeWindow(options)) CloseWindow();
    // Set before ready_ is published, so once Start returns, ShowPicture, NotifyVideoFrame and
    // Quit on other threads already see the loop as running.
    running_ = initialised;
    {
        std::lock_guard lock(readyLock_);
        started_ = initialised;
        ready_ = true;
    }
    readyChanged_.notify_all();
    if (!initialised) return;
    Loop();
    CloseWindow();
    // IMG_Quit only after IMG_Init succeeded; SDL itself is left initialised.
    if (imagesStarted_) IMG_Quit();
}

bool MediaWindow::Initialise(const MediaWindowOptions& options) {
    if (SDL_Init(options.sdlFlags | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
        VLOG_ERROR(kLog, "SDL cannot start: %s", SDL_GetError());
        return false;
    }
    if (options.images) {
        const int wanted = IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_TIF | IMG_INIT_WEBP;
        const int loaded = IMG_Init(wanted);
        // JPEG and PNG are required, TIFF and WebP only warned about. For example, a loader that
        // gives JPG|PNG|TIF passes this check and then logs the warning below.
        if ((loaded & (IMG_INIT_JPG | IMG_INIT_PNG)) != (IMG_INIT_JPG | IMG_INIT_PNG)) {
            VLOG_ERROR(kLog, "the image loader cannot start: %s", IMG_GetError());
            return false;
        }
        if (loaded != wanted) VLOG_WARN(kLog, "the image loader reads no TIFF or WebP: %s", IMG_GetError());
        imagesStarted_ = true;
    }
    return true;
}

bool MediaWindow::MakeWindow(const MediaWindowOptions& options) {
    int width = options.width;
    int height = options.height;
    uint32_t flags = SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP;
    if (options.fullscreen) {
        // SDL's scale quality: "1" is linear filtering in full screen, "2" is best quality in a
        // window.
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
        SDL_DisplayMode desktop{};
        // Display 0's desktop size; 400 x 300 when it cannot be read.
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            width = desktop.w;
            height = desktop.h;
        } else {
            width = kFallbackWidth;
            height = kFallbackHeight;
        }
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_ShowCursor(SDL_DISABLE);
    } else {
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "2");
        flags |= SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED | SDL_WINDOW_ALLOW_HIGHDPI;
    }
    window_ = SDL_CreateWindow(kMediaWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (!window_) {
        VLOG_ERROR(kLog, "the window cannot be made: %s", SDL_GetError());
        return false;
    }
    SDL_Rect display{};
    // Taken from the display the window actually landed on. If the bounds cannot be read, screen()
    // stays 0 x 0 (an unknown screen), and JPEGs are then scaled only for the pixel limit.
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &display) == 0) {
        screenWidth_ = display.w;
        screenHeight_ = display.h;
    }
    renderer_ = std::make_unique<ViewerRenderer>();
    if (renderer_->Init(window_) != 0) return false;
    SurfacePtr placeholder = MakePlaceholderPicture();
    if (!placeholder) {
        VLOG_ERROR(kLog, "the placeholder picture cannot be made: %s", SDL_GetError());
        return false;
    }
    // TakePicture owns the released surface and frees it whether or not the texture is made.
    TakePicture(placeholder.release(), 0);
    return true;
}

void MediaWindow::Loop() {
    SDL_Event event;
    while (running_) {
        // The timeout only brings the loop back to its running_ check.
        if (!SDL_WaitEventTimeout(&event, kEventWaitMs)) continue;
        if (event.type == SDL_QUIT) {
            running_ = false;
            // Skipped when Close started the quit, so the program is not told to end.
            if (onQuit_ && !closing_) onQuit_();
        } else if (event.type == pictureEvent_) {
            // The event carries the surface's ownership, and TakePicture frees it.
            TakePicture(static_cast<SDL_Surface*>(event.user.data1), event.user.code);
        } else if (event.type == videoEvent_) {
            // Cleared before the count is read: a frame published after it sends a new event.
            videoEventPending_ = false;
            // The count is read before drawing, and videoTaken_ is set to it only after Redraw. A
            // frame published during the draw stays above videoTaken_, so its waiter keeps waiting
            // for the next event.
            uint64_t published = 0;
            {
                std::lock_guard lock(videoLock_);
                published = videoPublished_;
            }
            shown_ = Shown::Video;
            Redraw();
            {
                std::lock_guard lock(videoLock_);
                videoTaken_ = published;
            }
            videoTakenChanged_.notify_all();
        } else if (event.type == fullscreenEvent_) {
            SwitchFullscreen();
        } else if (event.type == SDL_KEYDOWN) {
            HandleKey(event.key);
        } else if (event.type == SDL_MOUSEBUTTONDOWN) {
            HandleClick(event.button);
        } else if (event.type == SDL_WINDOWEVENT) {
            const uint8_t what = event.window.event;
            // Other window events need no redraw.
            if (what == SDL_WINDOWEVENT_SIZE_CHANGED || what == SDL_WINDOWEVENT_EXPOSED) Redraw();
        }
    }
    {
        // running_ is already false here: waking waiters lets WaitForVideoTaken return at once
        // instead of at its limit.
        std::lock_guard lock(videoLock_);
        videoTakenChanged_.notify_all();
    }
    // Pictures still queued were handed over with their surfaces.
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, pictureEvent_, pictureEvent_) == 1)
        SDL_FreeSurface(static_cast<SDL_Surface*>(event.user.data1));
}

void MediaWindow::TakePicture(SDL_Surface* surface, int rotation) {
    SurfacePtr owned(surface);
    // owned frees the surface on every return, including when no window was made.
    if (!renderer_ || !owned) return;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_->renderer(), owned.get());
    if (!texture) {
        VLOG_WARN(kLog, "the picture cannot be drawn: %s", SDL_GetError());
        return;
    }
    // The old texture goes only after the new one exists, so a failed texture keeps the previous
    // picture on screen.
    if (picture_) SDL_DestroyTexture(picture_);
    picture_ = texture;
    pictureWidth_ = owned->w;
    pictureHeight_ = owned->h;
    rotation_ = rotation;
    shown_ = Shown::Picture;
    Redraw();
}

void MediaWindow::Redraw() {
    if (!renderer_) return;
    switch (shown_) {
        case Shown::Picture: DrawPicture(); break;
        case Shown::Video: renderer_->DrawFrame(mailbox_); break;
        case Shown::Nothing:
            SDL_SetRenderDrawColor(renderer_->renderer(), 0, 0, 0, 255);
            SDL_RenderClear(renderer_->renderer());
            break;
    }
    SDL_RenderPresent(renderer_->renderer());
}

void MediaWindow::DrawPicture() {
    SDL_Renderer* renderer = renderer_->renderer();
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    int width = 0;
    int height = 0;
    // Without an output size the frame is left cleared to black.
    if (SDL_GetRendererOutputSize(renderer, &width, &height) != 0) return;
    const FitRect fit = FitPicture(pictureWidth_, pictureHeight_, rotation_, width, height);
    const SDL_Rect target{fit.x, fit.y, fit.width, fit.height};
    // Unturned pictures take the plain copy: the software renderer's turning copy first
    // copies the whole picture.
    if (rotation_ == 0)
        SDL_RenderCopy(renderer, picture_, nullptr, &target);
    else
        SDL_RenderCopyEx(renderer, picture_, nullptr, &target, rotation_, nullptr, SDL_FLIP_NONE);
}

void MediaWindow::CloseWindow() {
    // The texture goes before its renderer, and the renderer before its window, as SDL requires.
    if (picture_) SDL_DestroyTexture(picture_);
    picture_ = nullptr;
    renderer_.reset();
    if (window_) SDL_DestroyWindow(window_);
    window_ = nullptr;
}

void MediaWindow::ShowPicture(Picture picture) {
    // A dropped picture's surface is freed when `picture` leaves scope.
    if (!running_ || !picture.surface) return;
    SDL_Event event{};
    event.type = pictureEvent_;
    event.user.code = picture.rotation;
    event.user.data1 = picture.surface.get();
    // Ownership passes only when the push succeeds; otherwise the surface is freed on return.
    if (SDL_PushEvent(&event) == 1) {
        (void)picture.surface.release();
        return;
    }
    VLOG_WARN(kLog, "the picture cannot be handed to the window: %s", SDL_GetError());
}

void MediaWindow::NotifyVideoFrame() {
    if (!running_) return;
    {
        std::lock_guard lock(videoLock_);
        // Counted before the event is pushed, so the window reads at least this frame's count.
        ++videoPublished_;
    }
    // At most one video event is queued. If one is already pending, it will read the newer count.
    // A failed push clears the flag, so the next frame tries again.
    if (videoEventPending_.exchange(true)) return;
    SDL_Event event{};
    event.type = videoEvent_;
    if (SDL_PushEvent(&event) != 1) videoEventPending_ = false;
}

bool MediaWindow::WaitForVideoTaken(std::chrono::milliseconds limit) {
    std::unique_lock lock(videoLock_);
    // Also true once the loop has stopped, so a decoder never waits out its limit after the window
    // ends.
    return videoTakenChanged_.wait_for(lock, limit, [this] { return videoTaken_ >= videoPublished_ || !running_; });
}

void MediaWindow::ToggleFullscreen() {
    if (!running_) return;
    SDL_Event event{};
    event.type = fullscreenEvent_;
    // A toggle that cannot be pushed is simply lost.
    SDL_PushEvent(&event);
}

void MediaWindow::SwitchFullscreen() {
    if (!window_) return;
    if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
        SDL_SetWindowFullscreen(window_, 0);
        const int width = videoWidth_;
        const int height = videoHeight_;
        // Before any SetVideoSize the window falls back to 400 x 300.
        SDL_SetWindowSize(window_, width > 0 ? width : kFallbackWidth, height > 0 ? height : kFallbackHeight);
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    } else {
        // Placed over the display first: without a window manager nobody else sizes it.
        SDL_Rect display{};
        if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window_), &display) == 0) {
            SDL_SetWindowPosition(window_, display.x, display.y);
            SDL_SetWindowSize(window_, display.w, display.h);
        }
        SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    Redraw();
}

void MediaWindow::HandleKey(const SDL_KeyboardEvent& key) {
    // Without togglePause no key is handled, F included.
    if (!controls_.togglePause) return;
    switch (key.keysym.sym) {
        case SDLK_SPACE:
        case SDLK_p: controls_.togglePause(); break;
        case SDLK_f: SwitchFullscreen(); break;
        default: break;
    }
}

void MediaWindow::HandleClick(const SDL_MouseButtonEvent& button) {
    int width = 0;
    int height = 0;
    if (!controls_.seek || !window_) return;
    SDL_GetWindowSize(window_, &width, &height);
    // The fraction of the width: a click at x = 320 in a 1280-wide window seeks to 0.25.
    if (width > 0) controls_.seek(static_cast<double>(button.x) / width);
}

void MediaWindow::Quit() {
    if (!running_) return;
    SDL_Event event{};
    event.type = SDL_QUIT;
    SDL_PushEvent(&event);
}

void MediaWindow::Close() {
    // Set before the quit is pushed, so the loop sees it when it handles SDL_QUIT.
    closing_ = true;
    Quit();
    Join();
    // A quit pushed while the loop was ending would end the next window's loop.
    SDL_FlushEvent(SDL_QUIT);
}

void MediaWindow::Join() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace vantric::projector
