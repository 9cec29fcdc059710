/*
 * Carries out what a peer asks through the pipe. HandlePlayerRequest passes each message to the
 * player registered by SetPipePlayer, and Handle sends its payload to Init, to the active streams,
 * to the window or to the sound-stream players. Init builds the window and the optional PCM and
 * video streams once, under initLock_, and only then publishes them through the atomic active
 * pointers that workers read without locking. Shutdown clears those pointers first, then stops and
 * frees everything under the same lock. RequestQuit and WaitForQuit are paired through quitLock_
 * and quitChanged_.
 */
#include "projector/pipe/pipe_player.h"

#include <SDL.h>

#include "base/byte_io.h"
#include "base/log.h"
#include "base/utf16.h"
#include "common/pipe/pipe_message.h"
#include "projector/window/picture_decode.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";

// The registered player is atomic because workers read it while the main thread may set or clear
// it.
std::atomic<PipePlayer*> g_player{nullptr};

}  // namespace

PipePlayer::PipePlayer(ServiceSender toService) : toService_(std::move(toService)) {}

PipePlayer::~PipePlayer() { Shutdown(); }

void PipePlayer::Handle(std::span<const uint8_t> message) {
    // Fewer than two bytes cannot hold the type.
    if (message.size() < 2) return;
    const uint16_t type = ByteReader(message).U16Le();
    if (type > kLastPlayerOp) return;
    std::span<const uint8_t> payload;
    if (message.size() >= kPipeMessageHeaderSize) {
        const std::optional<PipeMessage> parsed = ParsePipeMessage(message.data(), message.size());
        // Parsing fails when the header claims more payload bytes than the message has.
        if (!parsed) {
            VLOG_WARN(kLog, "message %u claims more bytes than it has: dropped", type);
            return;
        }
        payload = parsed->payload;
    }
    switch (static_cast<PlayerOp>(type)) {
        case PlayerOp::Init: Init(payload); break;
        case PlayerOp::VideoData:
            // The pointer is null before Init and after Shutdown, and the data is then dropped.
            if (VideoStream* video = activeVideo_.load()) video->Push(payload);
            break;
        case PlayerOp::Quit:
            // Before Init nothing runs that could end: the service ends such a player itself.
            if (MediaWindow* window = activeWindow_.load()) window->Quit();
            break;
        case PlayerOp::ShowImage: ShowImage(payload); break;
        case PlayerOp::PcmData:
            if (PcmStream* pcm = activePcm_.load()) pcm->Push(payload);
            break;
        case PlayerOp::OpenAudioStream: OpenAudioStream(payload); break;
        case PlayerOp::AudioStreamData: AudioStreamData(payload); break;
    }
}

void PipePlayer::Init(std::span<const uint8_t> payload) {
    const std::optional<InitRequest> init = ParseInit(payload);
    if (!init) return;
    // Workers may overlap, and the lock lets only one Init build the window.
    std::lock_guard lock(initLock_);
    // A repeated Init changes nothing: the window and streams of the first one stay.
    if (initialised_) {
        // A repeated Init still gets Ready, so a peer that sends it twice goes on.
        Reply(BuildReadyReply());
        return;
    }
    MediaWindowOptions options;
    // A window, and SDL video with it, are needed only for images, video or a video stream. Audio
    // or PCM adds the audio subsystem.
    options.window = init->images || init->video || init->videoStream;
    options.images = init->images;
    if (options.window) options.sdlFlags |= SDL_INIT_VIDEO;
    if (init->audio || init->pcm) options.sdlFlags |= SDL_INIT_AUDIO;
    // When the window ends it calls RequestQuit, which releases WaitForQuit.
    auto window = std::make_unique<MediaWindow>([this] { RequestQuit(); });
    // On failure initialised_ stays false, so a later Init tries again.
    if (!window->Start(options)) return;  // no answer: the peer keeps waiting
    window_ = std::move(window);
    // The flag lets Shutdown call SDL_Quit only after SDL was started here.
    sdlStarted_ = true;
    if (init->pcm) {
        pcm_ = std::make_unique<PcmStream>(*init->pcm);
        // If the thread does not start, pcm_ is kept but never published, so PcmData is dropped.
        if (pcm_->Start()) activePcm_ = pcm_.get();
    }
    if (init->videoStream) {
        MediaWindow* target = window_.get();
        // The stream holds a raw window pointer; Shutdown stops video_ before it frees window_.
        video_ = std::make_unique<VideoStream>(target->mailbox(), [target] { target->NotifyVideoFrame(); });
        if (video_->Start()) activeVideo_ = video_.get();
    }
    // The window is published after the streams it feeds are built.
    activeWindow_ = window_.get();
    initialised_ = true;
    Reply(BuildReadyReply());
}

void PipePlayer::ShowImage(std::span<const uint8_t> payload) {
    const std::optional<std::u16string> path = ParseShowImage(payload);
    if (!path) return;
    // Without a window the picture is still decoded with a default screen size, so a missing file
    // is reported, but the picture is dropped.
    MediaWindow* window = activeWindow_.load();
    Picture picture;
    // RequestQuit stops the decode through pictureStop_, which gives nullopt.
    const std::optional<PictureLoad> loaded = LoadPictureFileUnlessStopped(
        Utf16ToUtf8(*path), picture, window ? window->screen() : ScreenSize{}, std::nullopt, pictureStop_.get_token());
    if (!loaded) return;  // the player quits
    switch (*loaded) {
        case PictureLoad::Missing: Reply(BuildImageMissingReply(*path)); return;
        case PictureLoad::Unreadable: return;
        case PictureLoad::Loaded: break;
    }
    if (window) window->ShowPicture(std::move(picture));
}

void PipePlayer::OpenAudioStream(std::span<const uint8_t> payload) {
    const std::optional<AudioStreamRequest> request = ParseOpenAudioStream(payload);
    if (!request) return;
    uint32_t id = 0;
    {
        std::lock_guard lock(streamsLock_);
        // The id is the index the new stream takes, so the first stream is 0. The lock keeps ids
        // distinct when opens overlap.
        id = static_cast<uint32_t>(streams_.size());
        streams_.push_back(std::make_unique<AudioStreamPlayer>(request->codec, request->sampleRate, request->channels,
                                                               0, request->frameSamples));
    }
    // The reply is sent outside the lock, so a slow service does not hold up AudioStreamData.
    Reply(BuildAudioStreamOpenedReply(id));
}

void PipePlayer::AudioStreamData(std::span<const uint8_t> payload) {
    const std::optional<AudioStreamPacket> data = ParseAudioStreamData(payload);
    if (!data) return;
    std::lock_guard lock(streamsLock_);
    // An unknown id is ignored. Play runs under the lock, so packets from overlapping workers are
    // played one at a time.
    if (data->streamId < streams_.size()) streams_[data->streamId]->Play(data->packet.data(), data->packet.size());
}

void PipePlayer::Reply(const std::vector<uint8_t>& answer) {
    // With no sender, answers are dropped without a warning.
    if (toService_ && toService_(answer) != 0) VLOG_WARN(kLog, "an answer to the peer could not reach the service");
}

void PipePlayer::RequestQuit() {
    {
        // quit_ is set under the lock, so WaitForQuit cannot test its predicate and then miss the
        // notify.
        std::lock_guard lock(quitLock_);
        quit_ = true;
    }
    // A picture being decoded is not waited for.
    pictureStop_.request_stop();
    quitChanged_.notify_all();
}

void PipePlayer::WaitForQuit() {
    std::unique_lock lock(quitLock_);
    quitChanged_.wait(lock, [this] { return quit_; });
}

void PipePlayer::Shutdown() {
    // The pointers are cleared first, so workers stop fetching the objects that are stopped below.
    activeVideo_ = nullptr;
    activePcm_ = nullptr;
    activeWindow_ = nullptr;
    // The lock keeps Shutdown from running while an Init is still building.
    std::lock_guard lock(initLock_);
    // The streams stop before the window is joined and freed, because the video stream sends
    // frames to the window.
    if (video_) video_->Stop();
    if (pcm_) pcm_->Stop();
    {
        std::lock_guard streams(streamsLock_);
        streams_.clear();
    }
    if (window_) {
        window_->Quit();
        window_->Join();
    }
    video_.reset();
    pcm_.reset();
    window_.reset();
    if (sdlStarted_) SDL_Quit();
    // Clearing the flag means a second Shutdown, such as the one in the destructor, does not call
    // SDL_Quit again.
    sdlStarted_ = false;
}

void SetPipePlayer(PipePlayer* player) { g_player = player; }

void HandlePlayerRequest(const uint8_t* message, uint32_t length, uint8_t*, uint32_t&, PipeRequestContext&) {
    // With no player registered, the message is dropped.
    if (PipePlayer* player = g_player.load()) player->Handle(std::span(message, length));
    // The pipe's worker threads are not SDL's and may end once their client goes: what SDL
    // keeps for this thread (its error text) is freed before the worker reads on.
    SDL_TLSCleanup();
}

}  // namespace vantric::projector
