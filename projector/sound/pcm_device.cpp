/*
 * Opens the default SDL sound device for 16-bit big-endian PCM, with each callback sized to one
 * packet, and closes it together with the audio subsystem it started.
 */
#include "projector/sound/pcm_device.h"

#include <SDL.h>

#include <algorithm>

#include "base/log.h"

namespace vantric::projector {
namespace {

constexpr char kLog[] = "projector";

}  // namespace

uint16_t PacketDeviceSamples(uint32_t packetBytes, uint32_t channels) {
    const uint32_t samples = packetBytes / (2 * channels);
    // Worked: a 4410-byte stereo packet gives 1102 samples, already even; 4412 bytes gives 1103,
    // rounded up to 1104. The cap 0xFFFE keeps the count even and within SDL's 16-bit field.
    return static_cast<uint16_t>(std::min<uint32_t>(samples + (samples & 1), 0xFFFE));
}

bool PcmDevice::Open(uint32_t sampleRate, uint32_t channels, uint32_t packetBytes, SDL_AudioCallback callback,
                     void* userdata) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        VLOG_ERROR(kLog, "Failed to open audio: %s", SDL_GetError());
        return false;
    }
    // Set as soon as the subsystem starts, so that Close releases it also when the device then
    // fails to open.
    audioStarted_ = true;
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(sampleRate);
    wanted.format = AUDIO_S16MSB;
    wanted.channels = static_cast<Uint8>(channels);
    wanted.samples = PacketDeviceSamples(packetBytes, channels);
    wanted.callback = callback;
    wanted.userdata = userdata;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (device_ == 0) {
        VLOG_ERROR(kLog, "Failed to open audio: %s", SDL_GetError());
        Close();
        return false;
    }
    // SDL opens a device paused; unpausing it here starts the callbacks at once.
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void PcmDevice::Close() {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    device_ = 0;
    if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    audioStarted_ = false;
}

}  // namespace vantric::projector
