// The projector's window in pipe mode ("Quorel Media Center"): one thread initialises SDL,
// owns the window, its renderer and every texture, and runs the event loop. Other threads
// hand it pictures (as surfaces) and video frames (through the mailbox) and wake it with an
// SDL event; it draws whichever came last.
//
// Threads: the window thread (everything SDL video, the playback controls); Show*,
// NotifyVideoFrame, WaitForVideoTaken and Quit are called from the pipe worker and the video
// decoder.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "common/playback/frame_mailbox.h"
#include "common/playback/viewer_renderer.h"
#include "projector/window/picture_file.h"

namespace vantric::projector {

inline constexpr char kMediaWindowTitle[] = "Quorel Media Center";

struct MediaWindowOptions {
    uint32_t sdlFlags = 0;    // subsystems to initialise besides the timer
    bool window = false;      // make the window (the video subsystem was asked for)
    bool images = false;      // initialise the image loader
    bool fullscreen = false;  // the desktop's size, full screen, without pointer
    int width = 1280;
    int height = 800;
};

// What a person at the PC does to the media being played: space or P pauses and resumes,
// a click seeks to its place across the window's width. F switches full screen by itself.
struct PlaybackControls {
    std::function<void()> togglePause;
    std::function<void(double fraction)> seek;
};

class MediaWindow {
public:
    // onQuit runs on the window thread when SDL_QUIT arrives.
    explicit MediaWindow(std::function<void()> onQuit);
    ~MediaWindow();
    MediaWindow(const MediaWindow&) = delete;
    MediaWindow& operator=(const MediaWindow&) = delete;

    // Keys and clicks go to these (media player only); set before Start.
    void SetPlaybackControls(PlaybackControls controls) { controls_ = std::move(controls); }
    // Starts the window thread and waits until it is ready. False when SDL or the image
    // loader could not be initialised (the thread has ended then). A window that cannot be
    // made leaves a running loop that draws nothing.
    bool Start(const MediaWindowOptions& options);

    // Hands a picture to the window thread, which shows it turned by its rotation.
    void ShowPicture(Picture picture);
    // The decoder published a frame in mailbox().
    void NotifyVideoFrame();
    // Waits until the window thread has taken every frame published so far, at most `limit`:
    // a decoder that waits here before publishing the next one never replaces a frame the
    // window has not drawn. False after the limit.
    bool WaitForVideoTaken(std::chrono::milliseconds limit);
    // Switches between full screen and a window of the video's size.
    void ToggleFullscreen();
    // The size of the video being played, for the window out of full screen.
    void SetVideoSize(int width, int height) {
        videoWidth_ = width;
        videoHeight_ = height;
    }
    // The size of the display the window is on (0 x 0 before the window is made): no picture
    // shows more pixels than this.
    ScreenSize screen() const { return {screenWidth_.load(), screenHeight_.load()}; }
    // Ends the event loop (SDL_QUIT), when it runs.
    void Quit();
    // Ends the event loop without the quit callback and joins the window thread: the
    // window goes while the program goes on.
    void Close();
    // Joins the window thread; SDL stays initialised for the other parts to close.
    void Join();

    FrameMailbox& mailbox() { return mailbox_; }

private:
    enum class Shown { Nothing, Picture, Video };

    void Run(MediaWindowOptions options);
    bool Initialise(const MediaWindowOptions& options);
    bool MakeWindow(const MediaWindowOptions& options);
    void Loop();
    void TakePicture(SDL_Surface* surface, int rotation);
    void Redraw();
    void DrawPicture();
    void CloseWindow();
    void SwitchFullscreen();
    void HandleKey(const SDL_KeyboardEvent& key);
    void HandleClick(const SDL_MouseButtonEvent& button);

    std::function<void()> onQuit_;
    PlaybackControls controls_;
    std::thread thread_;
    std::mutex readyLock_;
    std::condition_variable readyChanged_;
    bool ready_ = false;
    bool started_ = false;
    std::atomic<bool> running_{false};  // the event loop takes events
    std::atomic<bool> closing_{false};  // Close ends the loop: no quit callback
    std::atomic<bool> videoEventPending_{false};
    std::mutex videoLock_;
    std::condition_variable videoTakenChanged_;
    uint64_t videoPublished_ = 0;  // guarded by videoLock_
    uint64_t videoTaken_ = 0;      // guarded by videoLock_
    std::atomic<int> videoWidth_{0};
    std::atomic<int> videoHeight_{0};
    std::atomic<int> screenWidth_{0};
    std::atomic<int> screenHeight_{0};
    uint32_t pictureEvent_ = 0;
    uint32_t videoEvent_ = 0;
    uint32_t fullscreenEvent_ = 0;
    FrameMailbox mailbox_;

    // Window thread only.
    SDL_Window* window_ = nullptr;
    std::unique_ptr<ViewerRenderer> renderer_;
    SDL_Texture* picture_ = nullptr;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
    int rotation_ = 0;
    Shown shown_ = Shown::Nothing;
    bool imagesStarted_ = false;
};

}  // namespace vantric::projector
