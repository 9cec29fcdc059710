// The projector in pipe mode: what a remote-desktop peer asks through the service on
// `quorel_pipe_media_center` (PlayerOp), carried out on the media window, the video and PCM
// streams and the compressed sound streams. Answers go to the peer through the service
// (ServiceOp::ProjectorToPeer); nothing is answered on the pipe itself.
//
// Threads: Handle runs on the pipe server's worker threads (one per connection, so calls
// may overlap); WaitForQuit on the main thread; the window, decoder and PCM threads are
// those of MediaWindow, VideoStream and PcmStream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <vector>

#include "common/pipe/pipe_handler.h"
#include "common/playback/audio_stream_player.h"
#include "projector/pipe/pcm_stream.h"
#include "projector/pipe/player_protocol.h"
#include "projector/pipe/video_stream.h"
#include "projector/window/media_window.h"

namespace vantric::projector {

class PipePlayer {
public:
    // Sends one answer to the peer through the service; 0 when it was written.
    using ServiceSender = std::function<int(std::span<const uint8_t>)>;

    explicit PipePlayer(ServiceSender toService);
    ~PipePlayer();
    PipePlayer(const PipePlayer&) = delete;
    PipePlayer& operator=(const PipePlayer&) = delete;

    // One pipe message as read: [u16 type][u32 length][payload]. Messages shorter than two
    // bytes and unknown types are ignored; one of 2 to 5 bytes has an empty payload.
    void Handle(std::span<const uint8_t> message);

    // Blocks until the window ended on PlayerOp::Quit (or SDL_QUIT from elsewhere), or until
    // RequestQuit.
    void WaitForQuit();
    // Ends WaitForQuit (from any thread).
    void RequestQuit();
    // Stops the streams and the window and shuts SDL down.
    void Shutdown();

private:
    void Init(std::span<const uint8_t> payload);
    void ShowImage(std::span<const uint8_t> payload);
    void OpenAudioStream(std::span<const uint8_t> payload);
    void AudioStreamData(std::span<const uint8_t> payload);
    void Reply(const std::vector<uint8_t>& answer);

    ServiceSender toService_;
    std::mutex quitLock_;
    std::condition_variable quitChanged_;
    bool quit_ = false;
    // Requested on quit: a worker decoding a picture stops waiting for it.
    std::stop_source pictureStop_;

    std::mutex initLock_;
    bool initialised_ = false;  // guarded by initLock_
    bool sdlStarted_ = false;   // guarded by initLock_
    std::unique_ptr<MediaWindow> window_;
    std::unique_ptr<VideoStream> video_;
    std::unique_ptr<PcmStream> pcm_;
    // Set once Init made them; read by the workers without the init lock.
    std::atomic<MediaWindow*> activeWindow_{nullptr};
    std::atomic<VideoStream*> activeVideo_{nullptr};
    std::atomic<PcmStream*> activePcm_{nullptr};

    // Ids count up from 0 in opening order; a stream is never removed.
    std::mutex streamsLock_;
    std::vector<std::unique_ptr<AudioStreamPlayer>> streams_;
};

// The pipe module's handler: passes each message to the player set here (null: dropped).
void SetPipePlayer(PipePlayer* player);
void HandlePlayerRequest(const uint8_t* message, uint32_t length, uint8_t* reply, uint32_t& replyLength,
                         PipeRequestContext& context);

}  // namespace vantric::projector
