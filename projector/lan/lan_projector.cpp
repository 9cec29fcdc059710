/*
 * Runs the LAN projector: Run binds the control port (returning 0 at once when it cannot), starts
 * the control and heartbeat threads, then takes StartRequests from requests_ on the main thread
 * until quit_ is set or a start returns false. The control thread parses each datagram, updates
 * mode_, switcher_ and lastSender_ under lock_, answers accepted or busy, and queues a
 * StartRequest. Only the main thread creates and destroys the window, image receiver, sound and
 * player. PlayMedia payloads wait on changed_ until the main thread has handled their start
 * number, then reach the player through activePlayer_ under playerLock_. Shutdown sets quitting_
 * and shuts both sockets before joining their threads and stopping the activity, the whiteboard
 * and SDL.
 */
#include "projector/lan/lan_projector.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "base/log.h"
#include "base/runtime_config.h"
#include "platform/sync/named_thread.h"
#include "projector/lan/picture_cache.h"
#include "projector/window/picture_decode.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";
constexpr int kHeartbeatMs = 1000;
// The control buffer is sized for the largest UDP payload; the received length is still clamped
// before parsing.
constexpr size_t kMaxDatagram = 65536;
// Appended to folders_.cacheBase; the trailing slash is needed because PictureCache joins its
// folder and file names without adding one.
constexpr char kCacheFolder[] = "Quorel/Host/projector/";

}  // namespace

LanProjector::LanProjector(ProjectorFolders folders, WhiteboardHost* whiteboard)
    : folders_(std::move(folders)), whiteboard_(whiteboard) {}

LanProjector::~LanProjector() { Shutdown(); }

// Every return path gives 0, including the one taken when another projector already holds the
// control port.
int LanProjector::Run() {
    const RuntimeConfig& config = RuntimeConfig::Get();
    std::error_code error;
    // A failure here is only logged, and the projector goes on.
    std::filesystem::create_directories(folders_.pictureSave, error);
    if (error) VLOG_WARN(kLog, "the picture-save folder cannot be made: %s", error.message().c_str());

    platform::SocketResult control = platform::OpenUdpSocket(config.bindAddress, config.ports.projectorUdp);
    // Nothing has been started yet, so returning here needs no teardown.
    if (control.error != 0) {
        // In use: another projector serves the phone already.
        if (control.error == EADDRINUSE || control.error == EACCES)
            VLOG_INFO(kLog, "the control port %u is taken: another projector runs", config.ports.projectorUdp);
        else
            VLOG_ERROR(kLog, "the control port cannot be bound: %s", std::strerror(control.error));
        return 0;
    }
    control_ = std::move(control.socket);
    controlThread_ = platform::StartThread("projector-ctrl", [this] { ControlThread(); });
    platform::SocketResult heartbeat = platform::OpenUdpSocket(config.bindAddress, config.ports.projectorHeartbeat);
    // The receive timeout makes HeartbeatThread wake every kHeartbeatMs with EAGAIN, which it uses
    // to keep beating to the last phone. A heartbeat failure is logged, but the projector still
    // serves.
    if (heartbeat.error == 0 && platform::SetReceiveTimeout(heartbeat.socket.fd(), kHeartbeatMs) == 0) {
        heartbeat_ = std::move(heartbeat.socket);
        heartbeatThread_ = platform::StartThread("projector-beat", [this] { HeartbeatThread(); });
    } else {
        VLOG_ERROR(kLog, "the heartbeat port %u cannot be bound", config.ports.projectorHeartbeat);
    }
    VLOG_INFO(kLog, "waiting for a phone on port %u", config.ports.projectorUdp);

    for (;;) {
        StartRequest request;
        {
            std::unique_lock lock(lock_);
            changed_.wait(lock, [this] { return quit_ || !requests_.empty(); });
            if (quit_) break;
            request = requests_.front();
            requests_.pop_front();
        }
        // False comes from a window, receiver or whiteboard that failed to start, or from a
        // CheckedIdle request. Either way, the loop ends.
        if (!StartMode(request)) break;
    }
    // A control thread waiting for the player's start stops waiting.
    RequestQuit();
    Shutdown();
    // This runs only after Shutdown has joined the control thread, because it closes the socket
    // that thread reads.
    if (refusedPhone_) ReleasePortsAndRefuse();
    return 0;
}

void LanProjector::ReleasePortsAndRefuse() {
    control_.Close();
    heartbeat_.Close();
    // Port 0 takes any free port, since the control port has just been given up for another
    // projector to bind.
    platform::SocketResult sender = platform::OpenUdpSocket(RuntimeConfig::Get().bindAddress, 0);
    if (sender.error != 0) {
        VLOG_ERROR(kLog, "the refused whiteboard cannot be answered: %s", std::strerror(sender.error));
        return;
    }
    platform::SendDatagram(sender.socket.fd(), &kReplyBusy, 1, *refusedPhone_);
}

bool LanProjector::StartMode(const StartRequest& request) {
    // One activity at a time: the one running stops before another starts.
    const bool activity = request.mode == ProjectorMode::ImageProjector || request.mode == ProjectorMode::MediaPlayer ||
                          request.mode == ProjectorMode::LanAudio;
    // Only the three window or stream activities stop the running one, and only when the mode
    // differs. A second LanAudio request finds LanAudio running, so nothing stops and
    // StartLanAudio keeps the existing stream.
    if (activity && request.mode != running_) StopActivity();
    switch (request.mode) {
        case ProjectorMode::ImageProjector: return StartImageProjector();
        case ProjectorMode::LanAudio: StartLanAudio(request.audio); return true;
        case ProjectorMode::MediaPlayer: return StartMediaPlayer(request.ticket);
        case ProjectorMode::Whiteboard:
            // The whiteboard accepts input only from the phones in boardPhones_, which are read
            // under lock_ because the control thread adds to them; when the whiteboard ends, the
            // projector quits.
            return whiteboard_->Start(
                [this](uint32_t address) {
                    std::lock_guard lock(lock_);
                    return boardPhones_.count(address) > 0;
                },
                [this] { RequestQuit(); });
        // Returning false ends Run; the refused phone is kept so it can be answered busy once the
        // ports are free.
        case ProjectorMode::CheckedIdle: refusedPhone_ = request.refusedPhone; return false;
        default: return true;
    }
}

bool LanProjector::StartImageProjector() {
    running_ = ProjectorMode::ImageProjector;
    // This is set before the window starts, so Shutdown calls SDL_Quit even when Start fails.
    sdlStarted_ = true;
    MediaWindowOptions options;
    options.sdlFlags = SDL_INIT_VIDEO;
    options.window = true;
    options.images = true;
    options.fullscreen = true;
    window_ = std::make_unique<MediaWindow>([this] { RequestQuit(); });
    if (!window_->Start(options)) return false;
    const RuntimeConfig& config = RuntimeConfig::Get();
    ImageReceiver::Setup setup;
    setup.bindAddress = config.bindAddress;
    setup.port = config.ports.projectorUdp;
    // switcher_ is read at each check, so a later switch by another phone changes which peer is
    // allowed.
    setup.allowedPeer = [this] { return switcher_.load(); };
    setup.show = [this](const std::string& path, int rotation) { return ShowPictureFile(path, rotation); };
    setup.onEnd = [this] { RequestQuit(); };
    images_ = std::make_unique<ImageReceiver>(std::move(setup),
                                              PictureCache(folders_.cacheBase + kCacheFolder, folders_.pictureSave));
    return images_->Start();
}

bool LanProjector::StartMediaPlayer(uint64_t ticket) {
    running_ = ProjectorMode::MediaPlayer;
    sdlStarted_ = true;
    MediaWindowOptions options;
    options.sdlFlags = SDL_INIT_VIDEO | SDL_INIT_AUDIO;
    options.window = true;
    options.fullscreen = true;
    window_ = std::make_unique<MediaWindow>([this] { RequestQuit(); });
    MediaPlayer::Setup setup;
    setup.window = window_.get();
    setup.toPhone = [this](std::span<const uint8_t> bytes) { SendToLastSender(bytes); };
    setup.onEnd = [this] { RequestQuit(); };
    player_ = std::make_unique<MediaPlayer>(std::move(setup));
    MediaPlayer* player = player_.get();
    // The controls hold the raw player pointer, which is why StopActivity closes the window before
    // player_ is reset.
    window_->SetPlaybackControls({[player] { player->TogglePause(); }, [player](double at) { player->SeekTo(at); }});
    const bool started = window_->Start(options);
    // activePlayer_ is set only when the window started; otherwise HandleWithPlayer finds it null
    // and drops the message.
    if (started) {
        std::lock_guard guard(playerLock_);
        activePlayer_ = player;
    }
    {
        std::lock_guard lock(lock_);
        // This is set even when the start failed, so a control thread waiting in HandleWithPlayer
        // on this number wakes up.
        mediaStarted_ = ticket;
    }
    changed_.notify_all();
    return started;
}

void LanProjector::HandleWithPlayer(uint64_t ticket, std::span<const uint8_t> message) {
    {
        std::unique_lock lock(lock_);
        // Example: the first PlayMedia makes mediaRequested_ 1. Its message and every later one in
        // player mode wait only until mediaStarted_ reaches 1. The control thread receives nothing
        // else while it waits here.
        changed_.wait(lock, [this, ticket] { return mediaStarted_ >= ticket || quit_; });
    }
    // Held while the player runs the message: a mode switch takes the player away first.
    std::lock_guard guard(playerLock_);
    if (activePlayer_) activePlayer_->Handle(message);
}

void LanProjector::SendToLastSender(std::span<const uint8_t> bytes) {
    std::optional<platform::Ipv4Address> to;
    {
        std::lock_guard lock(lock_);
        to = lastSender_;
    }
    // Before any control datagram has arrived there is no sender, and the bytes are dropped.
    if (to) platform::SendDatagram(control_.fd(), bytes.data(), bytes.size(), *to);
}

void LanProjector::StartLanAudio(const LanAudioParams& params) {
    running_ = ProjectorMode::LanAudio;
    if (audio_) return;
    const RuntimeConfig& config = RuntimeConfig::Get();
    audio_ = std::make_unique<LanAudio>(params, [this] { return switcher_.load(); });
    // When the sound port cannot be bound, audio_ is dropped, but running_ stays LanAudio and the
    // projector goes on without sound.
    if (!audio_->Start(config.bindAddress, config.ports.projectorAudio)) audio_.reset();
}

bool LanProjector::ShowPictureFile(const std::string& path, int rotation) {
    Picture picture;
    const std::optional<PictureLoad> loaded =
        LoadPictureFileUnlessStopped(path, picture, window_->screen(), rotation, pictureStop_.get_token());
    if (loaded != PictureLoad::Loaded) return false;
    window_->ShowPicture(std::move(picture));
    return true;
}

void LanProjector::ControlThread() {
    std::vector<uint8_t> datagram(kMaxDatagram);
    while (!quitting_) {
        platform::Ipv4Address from{};
        size_t length = 0;
        const int error = platform::ReceiveDatagram(control_.fd(), datagram.data(), datagram.size(), length, from);
        // This is how Shutdown's socket shutdown ends the thread; other receive errors just loop.
        if (error == ESHUTDOWN) break;
        // A failed receive or an empty datagram is ignored.
        if (error != 0 || length == 0) continue;
        // min keeps the span inside the buffer even if a larger length is reported.
        HandleControl(std::span(datagram.data(), std::min(length, datagram.size())), from);
    }
}

void LanProjector::HandleControl(std::span<const uint8_t> datagram, const platform::Ipv4Address& from) {
    const ControlDatagram parsed = ParseControlDatagram(datagram);
    // The acknowledgement is sent before any check, even when the message will be answered busy or
    // ignored.
    if (parsed.ackRequested) Reply(from, kReplyAccepted);
    if (!parsed.message) return;
    const std::span<const uint8_t> payload = parsed.payload;
    std::unique_lock lock(lock_);
    // Every message datagram, from any phone and in any mode, becomes the player's reply address.
    lastSender_ = from;
    const bool idle = mode_ == ProjectorMode::None || mode_ == ProjectorMode::CheckedIdle;
    switch (static_cast<ProjectorMsg>(*parsed.message)) {
        case ProjectorMsg::ShowImages:
            // The whiteboard projector has no picture window.
            if (whiteboard_) {
                // A non-null whiteboard_ marks a projector that cannot show pictures. When idle,
                // it ends so another can serve; when busy, the request goes unanswered.
                if (idle) EndUnserved(lock, std::nullopt);
                return;
            }
            if (mode_ == ProjectorMode::ImageProjector) return;
            // ShowImages takes over from any mode but itself. The running activity is stopped by
            // StartMode.
            mode_ = ProjectorMode::ImageProjector;
            switcher_ = from.sin_addr.s_addr;
            lock.unlock();
            RequestStart({ProjectorMode::ImageProjector, {}, 0});
            return;
        case ProjectorMsg::CheckIdle:
            if (!idle) {
                lock.unlock();
                Reply(from, kReplyBusy);
                return;
            }
            // StartMode returns false for CheckedIdle, so an idle projector ends after confirming
            // it was idle.
            mode_ = ProjectorMode::CheckedIdle;
            lock.unlock();
            Reply(from, kReplyAccepted);
            RequestStart({ProjectorMode::CheckedIdle, {}, 0});
            return;
        case ProjectorMsg::Quit:
            lock.unlock();
            RequestQuit();
            return;
        case ProjectorMsg::AudioStream: {
            const std::optional<LanAudioParams> params = ParseLanAudioParams(payload);
            // The sound is the phone's that started it: another host's stream is busy.
            const bool free =
                mode_ == ProjectorMode::None || (mode_ == ProjectorMode::LanAudio && switcher_ == from.sin_addr.s_addr);
            if (!params || !free) {
                lock.unlock();
                Reply(from, kReplyBusy);
                return;
            }
            mode_ = ProjectorMode::LanAudio;
            switcher_ = from.sin_addr.s_addr;
            lock.unlock();
            RequestStart({ProjectorMode::LanAudio, *params, 0});
            Reply(from, kReplyAccepted);
            return;
        }
        case ProjectorMsg::Whiteboard: {
            // An idle projector without a usable whiteboard ends and answers the phone busy only
            // after its ports are released.
            if (idle && !(whiteboard_ && whiteboard_->Available())) {
                EndUnserved(lock, from);
                return;
            }
            // At most kMaxBoardPhones distinct phones are admitted; a phone already in the set is
            // accepted again without counting twice.
            const bool room = boardPhones_.size() < kMaxBoardPhones || boardPhones_.count(from.sin_addr.s_addr) > 0;
            const bool accepted = whiteboard_ && whiteboard_->Available() && room &&
                                  (mode_ == ProjectorMode::None || mode_ == ProjectorMode::Whiteboard);
            // Only the first accepted request queues a start; later ones only add their phone to
            // boardPhones_.
            const bool start = accepted && !whiteboardRequested_;
            if (accepted) {
                mode_ = ProjectorMode::Whiteboard;
                whiteboardRequested_ = true;
                boardPhones_.insert(from.sin_addr.s_addr);
            }
            lock.unlock();
            if (start) RequestStart({ProjectorMode::Whiteboard, {}, 0});
            Reply(from, accepted ? kReplyAccepted : kReplyBusy);
            return;
        }
        case ProjectorMsg::PlayMedia: {
            // The whiteboard projector has no player window.
            if (whiteboard_) {
                if (idle) EndUnserved(lock, std::nullopt);
                return;
            }
            const bool start = mode_ != ProjectorMode::MediaPlayer;
            if (start) {
                mode_ = ProjectorMode::MediaPlayer;
                switcher_ = from.sin_addr.s_addr;
                ++mediaRequested_;
            }
            const uint64_t ticket = mediaRequested_;
            lock.unlock();
            if (start) RequestStart({ProjectorMode::MediaPlayer, {}, ticket});
            // lock_ is released first, because HandleWithPlayer waits on changed_ with lock_ and
            // std::mutex cannot be locked twice by one thread.
            HandleWithPlayer(ticket, payload);
            return;
        }
    }
}

void LanProjector::EndUnserved(std::unique_lock<std::mutex>& lock, std::optional<platform::Ipv4Address> refused) {
    VLOG_INFO(kLog, "an activity this projector cannot serve was asked for: it ends");
    // CheckedIdle also makes a later AudioStream busy, since that message needs mode None.
    mode_ = ProjectorMode::CheckedIdle;
    lock.unlock();
    RequestStart({ProjectorMode::CheckedIdle, {}, 0, refused});
}

void LanProjector::Reply(const platform::Ipv4Address& to, uint8_t answer) {
    // Answers go out from the control socket, so they come from the port the phone wrote to.
    platform::SendDatagram(control_.fd(), &answer, 1, to);
}

void LanProjector::HeartbeatThread() {
    std::optional<platform::Ipv4Address> last;
    while (!quitting_) {
        uint8_t byte = 0;
        platform::Ipv4Address from{};
        size_t length = 0;
        const int error = platform::ReceiveDatagram(heartbeat_.fd(), &byte, 1, length, from);
        if (error == 0 && length > 0) {
            last = from;
        } else if (error == EAGAIN) {
            if (!last) continue;
        } else if (error == 0 || error == ECONNREFUSED) {
            // An empty datagram is no heartbeat: it neither answers nor ends the beat.
            continue;
        } else {
            // Any other error, including the one Shutdown causes, ends the thread.
            break;
        }
        platform::SendDatagram(heartbeat_.fd(), &kHeartbeatByte, 1, *last);
    }
}

void LanProjector::RequestStart(StartRequest request) {
    {
        std::lock_guard lock(lock_);
        requests_.push_back(request);
    }
    // Notifying after the guard is released lets the woken main thread take lock_ at once.
    changed_.notify_all();
}

void LanProjector::RequestQuit() {
    {
        std::lock_guard lock(lock_);
        // quit_ wakes both Run's wait and any HandleWithPlayer wait.
        quit_ = true;
    }
    // A picture being decoded is not waited for.
    pictureStop_.request_stop();
    changed_.notify_all();
}

void LanProjector::StopActivity() {
    {
        std::lock_guard guard(playerLock_);
        // Taking playerLock_ waits for a Handle in progress; once activePlayer_ is null, the
        // control thread cannot reach a player being stopped.
        activePlayer_ = nullptr;
    }
    // The window's keys and clicks reach the player, and the player draws into the window:
    // the window's thread ends first, the player next, and the window object last.
    if (window_) window_->Close();
    if (player_) player_->Stop();
    if (images_) images_->Stop();
    if (audio_) audio_->Stop();
    images_.reset();
    audio_.reset();
    player_.reset();
    window_.reset();
    // With running_ None, the next activity start does not stop anything again; mode_ is left as
    // the control thread set it.
    running_ = ProjectorMode::None;
}

void LanProjector::Shutdown() {
    quitting_ = true;
    // quitting_ is set first, so each thread leaves its loop once its blocked receive returns.
    control_.Shutdown();
    heartbeat_.Shutdown();
    if (controlThread_.joinable()) controlThread_.join();
    if (heartbeatThread_.joinable()) heartbeatThread_.join();
    StopActivity();
    if (whiteboard_) whiteboard_->Stop();
    // Shutdown runs from Run and again from the destructor; the joinable checks and the cleared
    // flag make the second pass skip the joins and SDL_Quit already done.
    if (sdlStarted_) SDL_Quit();
    sdlStarted_ = false;
}

}  // namespace vantric::projector
