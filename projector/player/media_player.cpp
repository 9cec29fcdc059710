/*
 * Plays a local file or web address for the projector with FFmpeg and SDL. An Open message starts
 * a reader thread and a position thread. The reader opens the input, starts a decoder thread for
 * the video and, when a sound device opens, one for the sound, then fills their packet queues
 * under byte limits. Queued SDL sound is the master clock: pictures wait on it, or on a wall clock
 * when no sound tells the time, then are converted to I420 and published to the window's mailbox.
 * Seeks and pauses come from other threads under seekLock_ and pauseLock_, while clockLock_ guards
 * the clock state the decoder threads share. Stop sets quit_, wakes and joins every thread, then
 * frees the FFmpeg and SDL resources.
 */
#include "projector/player/media_player.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswscale/swscale.h>
}

#include "base/log.h"
#include "common/playback/yuv_matrix.h"
#include "platform/sync/named_thread.h"
#include "projector/player/picture_rotation.h"
#include "projector/player/picture_timing.h"
#include "projector/player/player_messages.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";
// Local files and web addresses only: no pipes, descriptors or concatenations of other files.
constexpr char kProtocols[] = "file,http,https,tcp,tls,crypto";
// Queue limit when a stream gives no bit rate.
constexpr int64_t kDefaultQueueBytes = 16 * 1024 * 1024;
// Sound queued on the device ahead of playing.
constexpr double kSoundAheadSeconds = 0.3;
// The longest sleep while a picture waits for its time (pause and quit are looked at between).
constexpr double kWaitSliceSeconds = 0.02;
// How long a picture waits for the window to take the one before it.
constexpr auto kWindowTakeWait = std::chrono::milliseconds(100);
// The sound starts with the first picture, or after this when no picture comes. After a
// seek, the pictures wait this long for the sound before they follow the wall clock.
constexpr auto kFirstPictureWait = std::chrono::seconds(2);
// The largest picture played, either way round: 8K UHD.
constexpr int kMaxVideoLongSide = 7680;
constexpr int kMaxVideoShortSide = 4320;
// 7680 x 4320 = 33,177,600 pixels, the limit given to every video decoder as max_pixels.
constexpr int64_t kMaxVideoPixels = int64_t{kMaxVideoLongSide} * kMaxVideoShortSide;

// The channel count to try after the device refused a count (index: that count, at most 7);
// 0 gives up.
constexpr int kNextChannels[8] = {0, 0, 1, 6, 2, 6, 4, 6};

using Clock = std::chrono::steady_clock;

// The sound's channel count, unless SDL_AUDIO_CHANNELS asks for another.
int RequestedChannels(int decoderChannels) {
    const char* text = std::getenv("SDL_AUDIO_CHANNELS");
    // An unset or empty variable keeps the decoder's count. Text that is not a number gives atoi
    // 0, which OpenAudioDevice refuses.
    return text && *text ? std::atoi(text) : decoderChannels;
}

// Turns a timestamp in the stream's time base into seconds, e.g. 90000 in 1/90000 gives 1.0.
double Seconds(int64_t ts, AVRational base) { return static_cast<double>(ts) * av_q2d(base); }

bool WithinVideoBound(int width, int height) {
    // The bound holds either way round: 4320x7680 passes, while 7681x100 fails.
    return std::max(width, height) <= kMaxVideoLongSide && std::min(width, height) <= kMaxVideoShortSide;
}

// Returns an opened decoder that the caller owns, or null; the context is freed on each failure.
AVCodecContext* OpenDecoder(AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context || avcodec_parameters_to_context(context, stream->codecpar) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    // The decoder refuses larger pictures before it makes them.
    if (context->codec_type == AVMEDIA_TYPE_VIDEO) context->max_pixels = kMaxVideoPixels;
    if (avcodec_open2(context, codec, nullptr) < 0) {
        avcodec_free_context(&context);
        return nullptr;
    }
    context->pkt_timebase = stream->time_base;
    return context;
}

int64_t QueueLimit(const AVCodecContext* codec) {
    // Keeps about five seconds of the stream: 128000 b/s gives 128000 / 8 * 5 = 80000 bytes. With
    // no bit rate the limit is 16 MiB.
    return codec->bit_rate > 0 ? codec->bit_rate / 8 * 5 : kDefaultQueueBytes;
}

}  // namespace

MediaPlayer::MediaPlayer(Setup setup) : setup_(std::move(setup)) {}

MediaPlayer::~MediaPlayer() { Stop(); }

void MediaPlayer::Handle(std::span<const uint8_t> message) {
    // The first byte picks the message and the rest is its payload. First bytes that match no case
    // are ignored.
    if (message.empty()) return;
    const std::span<const uint8_t> payload = message.subspan(1);
    switch (static_cast<PlayerMsg>(message[0])) {
        case PlayerMsg::Open: {
            const std::optional<std::string> url = ParseOpenUrl(payload);
            // exchange returns the earlier value, so only the first valid Open starts the threads.
            // A second Open, or one whose URL cannot be parsed, changes nothing.
            if (!url || opened_.exchange(true)) return;
            // SDL frees a thread's error text on its own threads alone: this one is ours.
            reader_ = platform::StartThread("read_thread", [this, u = *url] {
                ReadThread(u);
                SDL_TLSCleanup();
            });
            position_ = platform::StartThread("projector_timer", [this] { PositionThread(); });
            return;
        }
        case PlayerMsg::Seek: {
            const std::optional<uint32_t> percent = ParseSeekPercent(payload);
            if (!percent) return;
            std::lock_guard guard(seekLock_);
            // A seek is refused while another is pending, or when the duration is 0 (unknown),
            // since the target is a share of the duration.
            if (seekPending_ || durationUs_ <= 0) return;
            // The target is in AV_TIME_BASE units, because ReadThread passes it to
            // avformat_seek_file with stream index -1.
            seekTarget_ = SeekTarget(durationUs_, *percent, startTimeUs_);
            seekPending_ = true;
            return;
        }
        case PlayerMsg::TogglePause: TogglePause(); return;
        case PlayerMsg::ToggleFullscreen:
            if (setup_.window) setup_.window->ToggleFullscreen();
            return;
    }
}

void MediaPlayer::SeekTo(double fraction) {
    std::lock_guard guard(seekLock_);
    if (seekPending_ || durationUs_ <= 0) return;
    // This guard is the same as the Seek message's, but the fraction is clamped to 0..1. The log
    // splits seconds into h:m:s, e.g. 3725 s gives 1:02:05.
    seekTarget_ = SeekTargetAt(durationUs_, std::clamp(fraction, 0.0, 1.0), startTimeUs_);
    seekPending_ = true;
    const int64_t at = seekTarget_ / AV_TIME_BASE;
    const int64_t total = durationUs_ / AV_TIME_BASE;
    VLOG_INFO(kLog, "Seek to %2.0f (%2d:%02d:%02d) of total duration (%2d:%02d:%02d)", fraction * 100,
              static_cast<int>(at / 3600), static_cast<int>(at / 60 % 60), static_cast<int>(at % 60),
              static_cast<int>(total / 3600), static_cast<int>(total / 60 % 60), static_cast<int>(total % 60));
}

// FFmpeg calls this while it blocks on format_. Returning 1 once quit_ is set makes an open or
// read give up, so Stop can join the reader.
int MediaPlayer::Interrupted(void* self) { return static_cast<MediaPlayer*>(self)->quit_ ? 1 : 0; }

bool MediaPlayer::OpenInput(const std::string& url) {
    // The context is allocated first, so the interrupt callback is in place before an open of a
    // web address can block.
    format_ = avformat_alloc_context();
    if (!format_) return false;
    format_->interrupt_callback = {&MediaPlayer::Interrupted, this};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", kProtocols, 0);
    // On failure avformat_open_input frees the context and nulls format_, leaving Close nothing to
    // free there.
    const int opened = avformat_open_input(&format_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0 || !FindStreamInfo()) {
        VLOG_WARN(kLog, "%s cannot be played", url.c_str());
        return false;
    }
    // The last audio stream wins, and so does the last video stream within the bound. Cover art
    // marked as an attached picture is skipped.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        const AVCodecParameters* parameters = format_->streams[i]->codecpar;
        if (parameters->codec_type == AVMEDIA_TYPE_AUDIO) audioStream_ = static_cast<int>(i);
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO ||
            (format_->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            continue;
        if (WithinVideoBound(parameters->width, parameters->height)) {
            videoStream_ = static_cast<int>(i);
        } else {
            VLOG_WARN(kLog, "the video stream of %dx%d is larger than %dx%d: it is not played", parameters->width,
                      parameters->height, kMaxVideoLongSide, kMaxVideoShortSide);
        }
    }
    // A stream whose decoder does not open is dropped by setting its index back to -1.
    if (audioStream_ >= 0 && !(audioCodec_ = OpenDecoder(format_->streams[audioStream_]))) audioStream_ = -1;
    if (videoStream_ >= 0 && !(videoCodec_ = OpenDecoder(format_->streams[videoStream_]))) videoStream_ = -1;
    {
        std::lock_guard guard(seekLock_);
        // Seeks on other threads read these, hence the lock. An unknown or non-positive duration
        // becomes 0, which refuses every seek.
        durationUs_ = format_->duration != AV_NOPTS_VALUE && format_->duration > 0 ? format_->duration : 0;
        if (format_->start_time != AV_NOPTS_VALUE) startTimeUs_ = format_->start_time;
    }
    // The duration in whole seconds for the position reports, e.g. 5,400,000,000 µs gives 5400.
    durationSeconds_ = static_cast<uint32_t>(durationUs_ / AV_TIME_BASE);
    return true;
}

bool MediaPlayer::FindStreamInfo() {
    // The decoders it opens to learn the streams refuse pictures above the bound too.
    std::vector<AVDictionary*> options(format_->nb_streams, nullptr);
    // One dictionary per stream, in stream order, as avformat_find_stream_info expects. With no
    // streams, null is passed.
    for (AVDictionary*& streamOptions : options) av_dict_set_int(&streamOptions, "max_pixels", kMaxVideoPixels, 0);
    const int found = avformat_find_stream_info(format_, options.empty() ? nullptr : options.data());
    // The call leaves the options it did not use in the dictionaries, so each one is freed here.
    for (AVDictionary*& streamOptions : options) av_dict_free(&streamOptions);
    return found >= 0;
}

// Asks SDL for signed 16-bit native-endian sound at the decoder's rate in 1024-sample buffers.
// Each failure quits the audio subsystem again, so every successful init is paired with a quit.
bool MediaPlayer::OpenAudioDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    int channels = RequestedChannels(audioCodec_->ch_layout.nb_channels);
    SDL_AudioSpec wanted{};
    wanted.freq = audioCodec_->sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.samples = 1024;
    if (wanted.freq <= 0 || channels <= 0) {
        VLOG_WARN(kLog, "Invalid sample rate or channel count!");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_AudioSpec obtained{};
    for (;;) {
        // SDL's count is one byte; it refuses more than eight channels anyway.
        wanted.channels = static_cast<Uint8>(std::min(channels, 255));
        // With SDL_AUDIO_ALLOW_CHANNELS_CHANGE, SDL may open with another count. obtained holds
        // what was given, and the resampler and the clock use that format.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (device_ != 0) break;
        VLOG_WARN(kLog, "SDL_OpenAudio (%d channels): %s", channels, SDL_GetError());
        // The count steps down the table: 8 is clamped to 7 and gives 6, then 4, then 2, then 1,
        // then 0, which gives up. A refused 3 or 5 tries 6.
        channels = kNextChannels[std::min(channels, 7)];
        if (channels == 0) {
            VLOG_WARN(kLog, "No more channel combinations to try, audio open failed");
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
    }
    deviceRate_ = obtained.freq;
    deviceChannels_ = obtained.channels;
    VLOG_INFO(kLog, "sound device: %d Hz, %d channels", deviceRate_, deviceChannels_);
    return true;
}

// Plays to the end, a read error or quit. After the decoder threads finish, the end is reported
// unless Stop caused it.
void MediaPlayer::ReadThread(std::string url) {
    if (!OpenInput(url)) return;
    av_dump_format(format_, 0, url.c_str(), 0);
    if (audioStream_ < 0 && videoStream_ < 0) {
        VLOG_ERROR(kLog, "%s: could not open codecs", url.c_str());
    } else {
        if (audioStream_ >= 0) {
            audioLimit_ = QueueLimit(audioCodec_);
            if (OpenAudioDevice())
                audio_ = platform::StartThread("audio_thread", [this] { AudioThread(); });
            else
                VLOG_WARN(kLog, "no sound device: the video plays without sound");
        }
        if (videoStream_ >= 0) {
            videoLimit_ = QueueLimit(videoCodec_);
            rotation_ = StreamRotation(format_->streams[videoStream_]);
            const bool sideways = rotation_ == 90 || rotation_ == 270;
            if (setup_.window)
                setup_.window->SetVideoSize(sideways ? videoCodec_->height : videoCodec_->width,
                                            sideways ? videoCodec_->width : videoCodec_->height);
            video_ = platform::StartThread("video_thread", [this] { VideoThread(); });
        }
        // With no video thread, nothing else would start the sound, so it starts now.
        if (!video_.joinable()) StartSound();
        AVPacket* packet = av_packet_alloc();
        // No packets are read during a pause, and WaitWhilePaused returns false on quit.
        while (!quit_ && packet && WaitWhilePaused()) {
            {
                std::lock_guard guard(seekLock_);
                if (seekPending_) {
                    // Any position before or after the target is allowed. The queues are flushed
                    // only when the seek worked, but the pending flag clears either way, so
                    // another seek can be asked for.
                    if (avformat_seek_file(format_, -1, INT64_MIN, seekTarget_, INT64_MAX, 0) >= 0) {
                        audioQueue_.Flush();
                        videoQueue_.Flush();
                    }
                    seekPending_ = false;
                }
            }
            // Reading waits in 10 ms steps while either queue is above its limit, as the decoder
            // threads drain the queues.
            if (audioQueue_.Bytes() > audioLimit_ || videoQueue_.Bytes() > videoLimit_) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            if (av_read_frame(format_, packet) < 0) break;
            // Sound is queued only with an open device. With no device, no thread drains the audio
            // queue, which would otherwise pass its limit and stall reading.
            if (packet->stream_index == audioStream_ && device_ != 0) {
                audioQueue_.Put(av_packet_clone(packet));
            } else if (packet->stream_index == videoStream_) {
                videoQueue_.Put(av_packet_clone(packet));
            }
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        // The queues are finished before the joins; each decoder thread leaves its loop when Take
        // gives null.
        audioQueue_.Finish();
        videoQueue_.Finish();
        if (video_.joinable()) video_.join();
        if (audio_.joinable()) audio_.join();
    }
    // If Stop set quit_, nothing is reported. Otherwise quit_ is set here to end the position
    // thread, then the peer gets kPlaybackEnded and onEnd runs on this thread.
    if (quit_) return;
    quit_ = true;
    positionWake_.notify_all();
    const uint8_t ended = kPlaybackEnded;
    if (setup_.toPhone) setup_.toPhone(std::span(&ended, 1));
    if (setup_.onEnd) setup_.onEnd();
}

bool MediaPlayer::WaitWhilePaused() {
    std::unique_lock lock(pauseLock_);
    pauseChanged_.wait(lock, [this] { return !paused_ || quit_; });
    return !quit_;
}

// Locks pauseLock_ before clockLock_.
void MediaPlayer::TogglePause() {
    std::lock_guard guard(pauseLock_);
    paused_ = !paused_;
    if (paused_) {
        pausedAt_ = Clock::now();
    } else {
        std::lock_guard clock(clockLock_);
        // On resume, the wall clock's start and the time the sound ran out move forward by the
        // pause's length. A fallback clock at 10 s before a 3 s pause is still at 10 s after it.
        wallStart_ += Clock::now() - pausedAt_;
        if (soundRanOutAt_) *soundRanOutAt_ += Clock::now() - pausedAt_;
    }
    // The device is touched only once the sound has started, so a pause before the first picture
    // keeps the sound held back.
    if (device_ != 0 && soundStarted_) SDL_PauseAudioDevice(device_, paused_ ? 1 : 0);
    pauseChanged_.notify_all();
}

bool MediaPlayer::SoundHeldBack() {
    std::lock_guard guard(pauseLock_);
    // True while a device is open and the sound has not been started yet.
    return device_ != 0 && !soundStarted_;
}

void MediaPlayer::StartSound() {
    std::lock_guard guard(pauseLock_);
    if (soundStarted_ || device_ == 0) return;
    soundStarted_ = true;
    // SDL opens devices paused. If a pause is in force, the device stays paused and TogglePause
    // resumes it later, since soundStarted_ is now set.
    if (!paused_) SDL_PauseAudioDevice(device_, 0);
}

// Gives the play time in seconds for pictures of this serial. It is nullopt while a device is open
// but no sound of this serial is queued and no wall clock was chosen for it.
std::optional<double> MediaPlayer::MasterClock(int serial) {
    std::lock_guard guard(clockLock_);
    const Clock::time_point now = Clock::now();
    if (device_ != 0 && audioSerial_ == serial) {
        const Uint32 queued = SDL_GetQueuedAudioSize(device_);
        if (queued > 0) {
            soundRanOutAt_.reset();
            // The time heard is the end of the queued sound less what still waits. At 48000 Hz
            // stereo that is 192000 bytes/s, so 96000 bytes queued with audioEnd_ at 12.5 gives
            // 12.0.
            return audioEnd_ - queued / (2.0 * deviceChannels_ * deviceRate_);
        }
        // All sound queued has played (the sound track ends before the pictures, or its
        // decoding fell behind): the clock goes on from the last sound time.
        if (!soundRanOutAt_) soundRanOutAt_ = now;
        return audioEnd_ + std::chrono::duration<double>(now - *soundRanOutAt_).count();
    }
    if (device_ != 0 && soundlessSerial_ != serial) return std::nullopt;
    // With no device, or after FollowWallClock for this serial, the time runs on the wall clock
    // from wallPts_.
    return wallPts_ + std::chrono::duration<double>(now - wallStart_).count();
}

void MediaPlayer::FollowWallClock(int serial, double pts) {
    std::lock_guard guard(clockLock_);
    soundlessSerial_ = serial;
    wallStart_ = Clock::now();
    wallPts_ = pts;
}

// Decodes video packets and times each picture against MasterClock before showing it. It also
// starts the held-back sound after the first picture.
void MediaPlayer::VideoThread() {
    const AVRational base = format_->streams[videoStream_]->time_base;
    AVFrame* frame = av_frame_alloc();
    int lastSerial = -1;
    double videoClock = 0;
    int serial = 0;
    int dropped = 0;
    double previousLate = 0;
    while (AVPacket* packet = videoQueue_.Take(serial)) {
        // A new serial, as after a seek's flush, resets the decoder and the lateness. It also
        // clears the wall clock, which the next picture sets again.
        if (serial != lastSerial) {
            avcodec_flush_buffers(videoCodec_);
            lastSerial = serial;
            previousLate = 0;
            std::lock_guard guard(clockLock_);
            wallSet_ = false;
        }
        if (avcodec_send_packet(videoCodec_, packet) >= 0) {
            // Pictures decoded before a seek are dropped: the next packet resets the decoder.
            while (!quit_ && videoQueue_.Serial() == lastSerial && avcodec_receive_frame(videoCodec_, frame) >= 0) {
                const double pts = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                       ? Seconds(frame->best_effort_timestamp, base)
                                       : videoClock;
                // The time the next picture is expected: pts plus the frame's duration, or 0.04 s
                // when no duration is given. The same value stands in for a missing pts.
                videoClock = pts + (frame->pkt_duration > 0 ? Seconds(frame->pkt_duration, base) : 0.04);
                {
                    std::lock_guard guard(clockLock_);
                    if (!wallSet_) {
                        wallStart_ = Clock::now();
                        wallPts_ = pts;
                        wallSet_ = true;
                    }
                }
                // Wait for the picture's time on the master clock.
                double late = 0;
                PictureAction action = PictureAction::Show;
                bool stale = false;
                const Clock::time_point decoded = Clock::now();
                // Leaves on quit, on a new serial, or on a decision other than Wait, and blocks
                // through pauses.
                while (WaitWhilePaused()) {
                    if (videoQueue_.Serial() != lastSerial) {
                        stale = true;
                        break;
                    }
                    const std::optional<double> clock = MasterClock(lastSerial);
                    if (!clock) {
                        // After a seek the sound tells the time once its own first packet
                        // after the seek is queued. A sound that does not come (the seek went
                        // past its end) is not waited for: the pictures follow the wall clock.
                        if (SoundHeldBack()) break;
                        // After 2 s with no clock, the picture switches this serial to the wall
                        // clock, starting from its own pts.
                        if (Clock::now() - decoded > kFirstPictureWait)
                            FollowWallClock(lastSerial, pts);
                        else
                            std::this_thread::sleep_for(std::chrono::duration<double>(kWaitSliceSeconds));
                        continue;
                    }
                    const PictureTiming timing = TimePicture(pts, *clock, videoClock - pts, previousLate);
                    // Kept as previousLate for the next picture, e.g. a clock at 10.30 for pts
                    // 10.25 is 0.05 s late.
                    late = *clock - pts;
                    action = timing.action;
                    if (action != PictureAction::Wait) break;
                    // The first picture does not wait for a sound held back until it shows.
                    if (SoundHeldBack()) {
                        action = PictureAction::Show;
                        break;
                    }
                    std::this_thread::sleep_for(
                        std::chrono::duration<double>(std::min(timing.waitSeconds, kWaitSliceSeconds)));
                }
                previousLate = late;
                if (action == PictureAction::Drop) ++dropped;
                // A picture is shown only when it is still of the current serial and timed Show;
                // ShowFrame may still refuse it.
                if (!quit_ && !stale && action == PictureAction::Show && ShowFrame(frame)) {
                    // The position thread reads these for its reports.
                    shownPts_ = pts;
                    shown_ = true;
                    // The sound starts once the first picture is on the screen (its first
                    // drawing makes the window's buffers and is slow).
                    if (SoundHeldBack()) {
                        // ShowFrame returned true, so the window exists here.
                        setup_.window->WaitForVideoTaken(kFirstPictureWait);
                        StartSound();
                    }
                }
                av_frame_unref(frame);
            }
        }
        av_packet_free(&packet);
        if (quit_) break;
    }
    av_frame_free(&frame);
    if (dropped > 0) VLOG_INFO(kLog, "%d pictures were dropped to keep up with the sound", dropped);
    // The sound does not wait for pictures that will not come.
    StartSound();
}

// Converts the frame into the window's write slot as limited-range I420, turned when the stream is
// rotated, then publishes it. It returns false when nothing was published.
bool MediaPlayer::ShowFrame(const AVFrame* frame) {
    if (!setup_.window || frame->width <= 0 || frame->height <= 0) return false;
    if (!WithinVideoBound(frame->width, frame->height)) {
        // The warning is logged once per player.
        if (!oversizeLogged_)
            VLOG_WARN(kLog, "a picture of %dx%d is larger than %dx%d: it is not shown", frame->width, frame->height,
                      kMaxVideoLongSide, kMaxVideoShortSide);
        oversizeLogged_ = true;
        return false;
    }
    I420Picture& slot = setup_.window->mailbox().WriteSlot();
    // A picture to turn is converted beside the slot and turned into it.
    I420Picture& picture = rotation_ != 0 ? sideways_ : slot;
    SwsContext* converter =
        sws_getCachedContext(converter_, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                             frame->width, frame->height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // A new context has no colour details yet, so they must be set again.
    const bool replaced = converter != converter_;
    // A context that does not fit is freed by the call, also when no new one comes.
    converter_ = converter;
    if (!converter) {
        VLOG_ERROR(kLog, "Cannot initialize the conversion context");
        return false;
    }
    // The picture keeps its matrix; a full-range one is brought to the limited range.
    const YuvMatrix matrix = FrameMatrix(frame);
    const bool fullRange = IsFullRange(frame);
    if (replaced || matrix != converterMatrix_ || fullRange != converterFullRange_) {
        const int* coefficients = MatrixCoefficients(matrix);
        // Both sides use the picture's matrix. The source range is the frame's and the output is
        // limited (0), with brightness 0 and contrast and saturation at 1.0 in 16.16 fixed point.
        sws_setColorspaceDetails(converter, coefficients, fullRange ? 1 : 0, coefficients, 0, 0, 1 << 16, 1 << 16);
        converterMatrix_ = matrix;
        converterFullRange_ = fullRange;
    }
    picture.Resize(frame->width, frame->height);
    uint8_t* planes[4] = {picture.writableLuma(), picture.writableU(), picture.writableV(), nullptr};
    const int pitches[4] = {picture.lumaPitch(), picture.chromaPitch(), picture.chromaPitch(), 0};
    sws_scale(converter_, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    if (rotation_ != 0) RotateI420(sideways_, rotation_, slot);
    // Set after the turn, so the slot carries the frame's matrix either way.
    slot.matrix = matrix;
    // Every picture is drawn: the one before is taken before this one replaces it.
    setup_.window->WaitForVideoTaken(kWindowTakeWait);
    setup_.window->mailbox().Publish();
    setup_.window->NotifyVideoFrame();
    return true;
}

// Decodes sound into the device's format and queues it no more than 0.3 s ahead of play. It keeps
// audioEnd_ and audioSerial_ for MasterClock.
void MediaPlayer::AudioThread() {
    const AVRational base = format_->streams[audioStream_]->time_base;
    const double bytesPerSecond = 2.0 * deviceChannels_ * deviceRate_;
    const Clock::time_point threadStart = Clock::now();
    AVFrame* frame = av_frame_alloc();
    int lastSerial = -1;
    int serial = 0;
    while (AVPacket* packet = audioQueue_.Take(serial)) {
        if (serial != lastSerial) {
            avcodec_flush_buffers(audioCodec_);
            // A new serial drops sound still queued from before the seek, so the clock does not
            // read old sound.
            SDL_ClearQueuedAudio(device_);
            lastSerial = serial;
        }
        if (avcodec_send_packet(audioCodec_, packet) >= 0) {
            while (!quit_ && avcodec_receive_frame(audioCodec_, frame) >= 0) {
                // The resampler is set up once, from the first decoded frame, to the device's
                // channels and rate.
                if (!resampler_.configured() && !resampler_.Configure(frame->ch_layout, frame->format,
                                                                      frame->sample_rate, deviceChannels_, deviceRate_))
                    break;
                const std::span<const uint8_t> pcm = resampler_.Convert(frame->extended_data, frame->nb_samples);
                double start = 0;
                {
                    std::lock_guard guard(clockLock_);
                    start = frame->best_effort_timestamp != AV_NOPTS_VALUE ? Seconds(frame->best_effort_timestamp, base)
                                                                           : audioEnd_;
                }
                // Waits while more than 0.3 s is queued, which is above 57600 bytes at 192000
                // bytes/s. Sound still held back 2 s after this thread began starts here, so a
                // full queue does not wait on pictures that never come.
                while (!quit_ && SDL_GetQueuedAudioSize(device_) / bytesPerSecond > kSoundAheadSeconds) {
                    if (Clock::now() - threadStart > kFirstPictureWait) StartSound();
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                if (!pcm.empty()) SDL_QueueAudio(device_, pcm.data(), static_cast<Uint32>(pcm.size()));
                std::lock_guard guard(clockLock_);
                // The end of this frame: 1024 samples at 48000 Hz from 12.0 s gives about 12.0213
                // s.
                audioEnd_ = start + static_cast<double>(frame->nb_samples) / frame->sample_rate;
                // This is what lets MasterClock tell the time from the sound for this serial after
                // a seek.
                audioSerial_ = serial;
                soundRanOutAt_.reset();
                av_frame_unref(frame);
            }
        }
        av_packet_free(&packet);
        if (quit_) break;
    }
    // What is queued plays out before the end is reported.
    while (!quit_ && SDL_GetQueuedAudioSize(device_) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    av_frame_free(&frame);
}

// Once a second until quit, sends the last shown picture's time and the duration. Nothing is sent
// before the first picture or while paused.
void MediaPlayer::PositionThread() {
    std::unique_lock lock(positionLock_);
    while (!positionWake_.wait_for(lock, std::chrono::seconds(1), [this] { return quit_.load(); })) {
        bool paused = false;
        {
            std::lock_guard guard(pauseLock_);
            paused = paused_;
        }
        if (shown_ && !paused && setup_.toPhone)
            setup_.toPhone(BuildPositionReport(static_cast<float>(shownPts_.load()), durationSeconds_));
    }
}

void MediaPlayer::Stop() {
    // quit_ comes first, so every loop and FFmpeg's interrupt callback see it.
    quit_ = true;
    audioQueue_.Abort();
    videoQueue_.Abort();
    {
        // Notifying under the lock means a waiter has either not yet checked quit_ or is already
        // waiting, so the wake is not lost.
        std::lock_guard guard(pauseLock_);
        pauseChanged_.notify_all();
    }
    positionWake_.notify_all();
    if (reader_.joinable()) reader_.join();
    if (video_.joinable()) video_.join();
    if (audio_.joinable()) audio_.join();
    if (position_.joinable()) position_.join();
    // Resources are freed only after every thread that uses them has been joined.
    Close();
}

// Each free accepts null, so Close also works after a partial open; device_ set to 0 marks that no
// device is open.
void MediaPlayer::Close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }
    sws_freeContext(converter_);
    converter_ = nullptr;
    avcodec_free_context(&audioCodec_);
    avcodec_free_context(&videoCodec_);
    avformat_close_input(&format_);
}

}  // namespace vantric::projector
