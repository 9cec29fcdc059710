// The remote-desktop host's sound category over the service's sound object: every stream
// operation under the audio lock (the one its connection-lost callbacks take too), a stream
// stopped only by the peer that owns it. Until the sound object exists, the answers of a
// part that is not there.
#pragma once

#include <atomic>

#include "service/core/audio/audio_capture.h"
#include "service/remote/peers/peer_streams.h"

namespace vantric::service {

class PeerAudioBridge : public PeerAudioControl {
public:
    explicit PeerAudioBridge(const std::atomic<AudioCapture*>& audio) : audio_(audio) {}

    std::vector<uint8_t> LoopbackFormat() override;
    bool StartLoopback(uint64_t peerId, Encoding encoding) override;
    bool StopLoopback(uint64_t peerId) override;
    std::optional<float> Volume() override;
    void SetVolume(float volume) override;
    MicrophoneFormat GetMicrophoneFormat() override;
    bool StartMicrophone(uint64_t peerId) override;
    bool StopMicrophone(uint64_t peerId) override;

private:
    const std::atomic<AudioCapture*>& audio_;
};

}  // namespace vantric::service
