// The media player of the LAN projector: plays a file or network address that a phone names,
// full screen, with the video following the sound's clock (and the wall clock on from the
// sound's last time once a shorter sound has ended); reports the position to the phone each
// second and the end, at the end of the longer stream, with one byte. Video larger than
// 7680x4320 (either way round) is not played. Seeking, pause and full screen come from the
// phone, and from the keys and clicks of a person at the PC (through the window). Pictures
// of a stream stored sideways are turned as its display matrix says. FFmpeg may only use the
// protocols of files and web addresses.
//
// Threads: Handle runs on the control thread, TogglePause and SeekTo also on the window
// thread; the reader ("read_thread") demuxes into two
// packet queues; the video thread ("video_thread") decodes, waits for each picture's time
// (dropping one that is too late, see picture_timing.h) and hands it to the window's mailbox
// once the window has taken the one before; the sound thread ("audio_thread") decodes and queues
// 16-bit PCM on the SDL device; the position thread ("projector_timer") reports.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include <SDL_audio.h>

#include "common/playback/i420_picture.h"
#include "common/playback/pcm_resampler.h"
#include "projector/player/packet_queue.h"
#include "projector/window/media_window.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct SwsContext;

namespace vantric::projector {

class MediaPlayer {
public:
    struct Setup {
        MediaWindow* window = nullptr;
        // Sends bytes to the phone that sent the last control datagram.
        std::function<void(std::span<const uint8_t>)> toPhone;
        // Playback ended by itself: the projector ends.
        std::function<void()> onEnd;
    };

    explicit MediaPlayer(Setup setup);
    ~MediaPlayer();
    MediaPlayer(const MediaPlayer&) = delete;
    MediaPlayer& operator=(const MediaPlayer&) = delete;

    // One ProjectorPlayerMsg. A second Open is ignored.
    void Handle(std::span<const uint8_t> message);
    void TogglePause();
    // Seeks to this fraction of the duration, unless a seek is pending.
    void SeekTo(double fraction);
    void Stop();

private:
    static int Interrupted(void* self);
    void ReadThread(std::string url);
    bool OpenInput(const std::string& url);
    bool OpenAudioDevice();
    void VideoThread();
    void AudioThread();
    void PositionThread();
    // Waits while paused; false once the player quits.
    bool WaitWhilePaused();
    // The clock the video follows: the sound's when a device plays, going on with the wall
    // clock from the last sound time once all the sound has played; else the wall clock.
    // Unknown while the sound queued on the device is from before the pictures' seek
    // (`serial`), until FollowWallClock gives up on the sound of that seek.
    std::optional<double> MasterClock(int serial);
    // The pictures of `serial` follow the wall clock from `pts` on: no sound came after the seek.
    void FollowWallClock(int serial, double pts);
    // avformat_find_stream_info with the decoders' picture bound.
    bool FindStreamInfo();
    // Lets the sound device play (unless paused): once the first picture is shown, so the
    // video does not start behind the sound.
    void StartSound();
    bool SoundHeldBack();
    bool ShowFrame(const AVFrame* frame);
    void Close();

    Setup setup_;
    std::atomic<bool> quit_{false};
    std::atomic<bool> opened_{false};

    std::mutex pauseLock_;
    std::condition_variable pauseChanged_;
    bool paused_ = false;
    bool soundStarted_ = false;
    std::chrono::steady_clock::time_point pausedAt_;

    AVFormatContext* format_ = nullptr;
    AVCodecContext* audioCodec_ = nullptr;
    AVCodecContext* videoCodec_ = nullptr;
    int audioStream_ = -1;
    int videoStream_ = -1;
    PacketQueue audioQueue_;
    PacketQueue videoQueue_;
    int64_t audioLimit_ = 0;
    int64_t videoLimit_ = 0;
    uint32_t durationSeconds_ = 0;
    std::optional<int64_t> startTimeUs_;
    int64_t durationUs_ = 0;

    std::mutex seekLock_;
    bool seekPending_ = false;
    int64_t seekTarget_ = 0;

    SDL_AudioDeviceID device_ = 0;
    int deviceRate_ = 0;
    int deviceChannels_ = 0;
    PcmResampler resampler_;
    std::mutex clockLock_;
    double audioEnd_ = 0;  // seconds of the end of the sound queued on the device
    // The serial of that sound's packets (both queues are flushed together: their serials agree).
    int audioSerial_ = -1;
    // When all the sound queued had played; unset while sound is queued.
    std::optional<std::chrono::steady_clock::time_point> soundRanOutAt_;
    // Wall clock for files without sound, and for the pictures of `soundlessSerial_` (after a
    // seek that no sound follows): pts = wallPts_ + (now - wallStart_).
    std::chrono::steady_clock::time_point wallStart_;
    double wallPts_ = 0;
    bool wallSet_ = false;
    int soundlessSerial_ = -1;

    SwsContext* converter_ = nullptr;
    // The colour conversion converter_ was set up for.
    YuvMatrix converterMatrix_ = YuvMatrix::Bt601;
    bool converterFullRange_ = false;
    // Clockwise degrees the pictures are turned by; the picture before turning.
    int rotation_ = 0;
    I420Picture sideways_;
    bool oversizeLogged_ = false;
    std::atomic<double> shownPts_{0};
    std::atomic<bool> shown_{false};

    std::mutex positionLock_;
    std::condition_variable positionWake_;

    std::thread reader_;
    std::thread video_;
    std::thread audio_;
    std::thread position_;
};

}  // namespace vantric::projector
