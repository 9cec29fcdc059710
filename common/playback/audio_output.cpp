/*
 * Wraps one SDL audio device in queue mode. Open asks for signed 16-bit little-endian samples at
 * the caller's rate and channels and unpauses the device straight away. Queue appends PCM for
 * SDL's own thread to drain. Close, which the destructor also runs, shuts the device and zeroes
 * the id so that open() reads false.
 */
#include "common/playback/audio_output.h"

#include <SDL.h>

#include "base/log.h"

namespace vantric {
namespace {

constexpr const char* kLog = "sound";

}  // namespace

AudioOutput::~AudioOutput() { Close(); }

void AudioOutput::Close() {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
}

int AudioOutput::Open(int rate, int channels, uint32_t chunkBytes) {
    SDL_AudioSpec desired{};
    desired.freq = rate;
    desired.format = AUDIO_S16LSB;
    desired.channels = static_cast<Uint8>(channels);
    // SDL takes its buffer size in sample frames, so the byte size is divided by channels and by
    // two bytes per sample; the added one keeps it above zero for tiny chunks. For example, 3840
    // bytes in stereo give 961 frames.
    desired.samples = static_cast<Uint16>(chunkBytes / static_cast<uint32_t>(channels) / 2 + 1);
    SDL_AudioSpec obtained{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &desired, &obtained, 0);
    if (device_ == 0) {
        VLOG_ERROR(kLog, "Failed to open audio: %s", SDL_GetError());
        return 2;
    }
    if (obtained.format != AUDIO_S16LSB) VLOG_WARN(kLog, "the device did not take 16-bit samples");
    SDL_PauseAudioDevice(device_, 0);
    return 0;
}

bool AudioOutput::Queue(const void* pcm, uint32_t bytes) {
    if (SDL_QueueAudio(device_, pcm, bytes) != 0) {
        VLOG_WARN(kLog, "SDL_QueueAudio error: %s", SDL_GetError());
        return false;
    }
    return true;
}

// With no device open this answers 0 without asking SDL.
uint32_t AudioOutput::QueuedBytes() const { return device_ ? SDL_GetQueuedAudioSize(device_) : 0; }

}  // namespace vantric
