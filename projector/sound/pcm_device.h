// The sound device of the raw PCM streams (a phone's on the LAN, a peer's through the
// service): 16-bit big-endian samples, a callback that plays one packet per call. The device
// is opened without format changes, so SDL converts the big-endian samples itself and the
// bytes a callback copies are always what the device expects.
//
// Threads: Open and Close on the stream's own thread; the callback runs on SDL's audio thread.
#pragma once

#include <SDL_audio.h>

#include <cstdint>

namespace vantric::projector {

// Samples per channel of one callback: a packet's, rounded up to even.
uint16_t PacketDeviceSamples(uint32_t packetBytes, uint32_t channels);

class PcmDevice {
public:
    PcmDevice() = default;
    ~PcmDevice() { Close(); }
    PcmDevice(const PcmDevice&) = delete;
    PcmDevice& operator=(const PcmDevice&) = delete;

    // Opens the default device for packets of `packetBytes` and starts it; false (logged)
    // when the sound subsystem or the device cannot be had.
    bool Open(uint32_t sampleRate, uint32_t channels, uint32_t packetBytes, SDL_AudioCallback callback, void* userdata);
    // Closes the device (waiting for a running callback) and releases the subsystem.
    void Close();

private:
    SDL_AudioDeviceID device_ = 0;
    bool audioStarted_ = false;
};

}  // namespace vantric::projector
