// An SDL playback device in queue mode: 16-bit PCM is pushed by the receiving thread and
// SDL's own thread drains it.
#pragma once

#include <SDL_audio.h>

#include <cstdint>

#include "common/playback/playout_queue.h"

namespace vantric {

class AudioOutput : public PcmDevice {
public:
    AudioOutput() = default;
    ~AudioOutput() override;
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the default device for rate x channels of signed 16-bit samples, sized for
    // chunks of `chunkBytes`, and starts it. 0 opened, 2 failed (logged).
    int Open(int rate, int channels, uint32_t chunkBytes);
    bool open() const { return device_ != 0; }
    void Close();

    // False (logged) when SDL refuses the samples.
    bool Queue(const void* pcm, uint32_t bytes) override;
    uint32_t QueuedBytes() const override;

private:
    SDL_AudioDeviceID device_ = 0;
};

}  // namespace vantric
