// QuorelPlayer for a phone on the LAN ("use_sdl", "use_gdi"): control datagrams switch the
// projector to one activity (pictures, raw sound, the whiteboard), a heartbeat answers the
// phone every second, and the activity's own connection does the rest. The projector ends
// with its activity, on ProjectorMsg::Quit, or on CheckIdle while idle.
//
// Threads: the main thread (Run) starts each activity the control thread asks for and tears
// everything down at the end; the control thread ("projector-ctrl") and the heartbeat
// thread ("projector-beat"); the threads of the activities (ImageReceiver, LanAudio,
// MediaPlayer, MediaWindow). `lock_` guards the mode, the requests, the last sender and the
// quit flag; `playerLock_` the player the control thread may use. A switch to another
// activity stops the running one and closes its window first. An idle projector asked for an
// activity it cannot serve (the whiteboard without a compositing manager or in "use_sdl",
// pictures or the player in "use_gdi") ends, so that one that can may take the ports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <thread>

#include "platform/net/ipv4.h"
#include "projector/lan/image_receiver.h"
#include "projector/lan/lan_audio.h"
#include "projector/lan/lan_protocol.h"
#include "projector/lan/whiteboard_host.h"
#include "projector/player/media_player.h"
#include "projector/projector_folders.h"
#include "projector/window/media_window.h"

namespace vantric::projector {

class LanProjector {
public:
    // `whiteboard`: the whiteboard of a "use_gdi" projector, or null (no whiteboard).
    explicit LanProjector(ProjectorFolders folders, WhiteboardHost* whiteboard = nullptr);
    ~LanProjector();
    LanProjector(const LanProjector&) = delete;
    LanProjector& operator=(const LanProjector&) = delete;

    // Serves until the projector ends; the process's exit code (0 also when another
    // projector holds the control port).
    int Run();
    // Ends Run (from any thread).
    void RequestQuit();

private:
    struct StartRequest {
        ProjectorMode mode = ProjectorMode::None;
        LanAudioParams audio;
        // MediaPlayer: the number of this start among the player's starts.
        uint64_t ticket = 0;
        // CheckedIdle: the phone whose whiteboard this projector cannot show; it is answered
        // busy once the projector has let its ports go.
        std::optional<platform::Ipv4Address> refusedPhone{};
    };

    void ControlThread();
    void HeartbeatThread();
    void HandleControl(std::span<const uint8_t> datagram, const platform::Ipv4Address& from);
    void Reply(const platform::Ipv4Address& to, uint8_t answer);
    // Under `lock` (released here), while idle: an activity this projector cannot serve was
    // asked for, so it ends and lets its ports go to one that can; `refused` is answered busy.
    void EndUnserved(std::unique_lock<std::mutex>& lock, std::optional<platform::Ipv4Address> refused);
    // After Shutdown: frees the control and heartbeat ports, then answers the refused phone busy.
    void ReleasePortsAndRefuse();
    void RequestStart(StartRequest request);
    // On the main thread; false ends the projector.
    bool StartMode(const StartRequest& request);
    // Ends the running activity and its window (main thread); the projector goes on.
    void StopActivity();
    bool StartImageProjector();
    bool StartMediaPlayer(uint64_t ticket);
    // Waits until the main thread has handled the player's start `ticket`, then hands the
    // message to the player it made (none when it could not).
    void HandleWithPlayer(uint64_t ticket, std::span<const uint8_t> message);
    void SendToLastSender(std::span<const uint8_t> bytes);
    void StartLanAudio(const LanAudioParams& params);
    // False when the file is no picture that can be shown.
    bool ShowPictureFile(const std::string& path, int rotation);
    void Shutdown();

    const ProjectorFolders folders_;
    WhiteboardHost* const whiteboard_;
    platform::SocketHandle control_;
    platform::SocketHandle heartbeat_;
    std::thread controlThread_;
    std::thread heartbeatThread_;
    std::atomic<bool> quitting_{false};
    // The phone whose datagram switched the mode (IPv4, network order); 0 before.
    std::atomic<uint32_t> switcher_{0};

    std::mutex lock_;
    std::condition_variable changed_;
    ProjectorMode mode_ = ProjectorMode::None;
    // Starts of the media player asked for, and the last one the main thread handled.
    uint64_t mediaRequested_ = 0;
    uint64_t mediaStarted_ = 0;
    bool whiteboardRequested_ = false;
    // The phones that asked for the whiteboard and were accepted (IPv4, network order).
    std::set<uint32_t> boardPhones_;
    // The phone that sent the last control datagram: the media player reports to it.
    std::optional<platform::Ipv4Address> lastSender_;
    std::deque<StartRequest> requests_;
    bool quit_ = false;

    // Requested on quit: the picture connection's thread stops waiting for a decode.
    std::stop_source pictureStop_;

    // The player the control thread hands PlayMedia messages to; null while none runs.
    std::mutex playerLock_;
    MediaPlayer* activePlayer_ = nullptr;

    // Main thread only.
    ProjectorMode running_ = ProjectorMode::None;
    std::optional<platform::Ipv4Address> refusedPhone_;
    bool sdlStarted_ = false;
    std::unique_ptr<MediaWindow> window_;
    std::unique_ptr<ImageReceiver> images_;
    std::unique_ptr<LanAudio> audio_;
    std::unique_ptr<MediaPlayer> player_;
};

}  // namespace vantric::projector
