// The process-wide streams, devices and files a peer's session drives, as interfaces. Each base
// implementation gives the failure answer of a part that is not there, so an unwired part
// never reports success. Implementations take their own lock (the one their lost-peer
// callbacks take too).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/peer/peer_protocol.h"
#include "common/peer/peer_requests.h"
#include "common/peer/stream_config.h"

namespace vantric::service {

// The screen stream (one at a time in the service, owned by the peer that started it).
class ScreenStreamControl {
public:
    struct StartResult {
        bool started = false;      // false: a stream already runs, nothing changed
        uint8_t monitorIndex = 0;  // of the new stream, or of the running one
        uint8_t codec = 0;
    };
    // Called with the result while the stream's lock is held, so the answer reaches the peer
    // before the first video packet.
    using StartAnswer = std::function<void(const StartResult&)>;

    virtual ~ScreenStreamControl() = default;
    // Without a screen stream nothing is started and nothing is answered.
    virtual void Start(uint64_t peerId, const StreamConfig& config, bool dataChannelOpen, const StartAnswer& answer);
    // true: stopped, or no stream ran; false: another peer owns it.
    virtual bool Stop(uint64_t peerId);
    // true when this peer's stream now shows that monitor; false when it has none.
    virtual bool SwitchMonitor(uint64_t peerId, uint8_t monitorIndex);
};

// Loopback sound, microphone and the master volume.
class PeerAudioControl {
public:
    enum class Encoding { Pcm, Adpcm, Opus };
    struct MicrophoneFormat {
        AudioReply answer = AudioReply::NoMicrophone;  // MicrophoneFormat with a header, or a failure
        std::vector<uint8_t> header;                   // 22 bytes with MicrophoneFormat
    };

    virtual ~PeerAudioControl() = default;
    // The loopback format header, empty when the loopback cannot be opened.
    virtual std::vector<uint8_t> LoopbackFormat();
    virtual bool StartLoopback(uint64_t peerId, Encoding encoding);
    // false when the stream is not this peer's or none runs.
    virtual bool StopLoopback(uint64_t peerId);
    // nullopt when the volume cannot be read.
    virtual std::optional<float> Volume();
    // Takes a value already clamped to [0, 1].
    virtual void SetVolume(float volume);
    virtual MicrophoneFormat GetMicrophoneFormat();
    virtual bool StartMicrophone(uint64_t peerId);
    virtual bool StopMicrophone(uint64_t peerId);
};

// The file browser of a peer (listings, transfers).
class PeerFileControl {
public:
    virtual ~PeerFileControl() = default;
    // One file message of the peer, from its sub-type byte on; dropped without a browser.
    virtual void HandleFileBrowserMessage(uint64_t peerId, std::span<const uint8_t> message);
    // The peer has gone: its pending incoming file is dropped.
    virtual void PeerEnded(uint64_t peerId);
};

// This PC's camera stream and the decoders of the peers' virtual cameras.
class PeerCameraControl {
public:
    virtual ~PeerCameraControl() = default;
    // PcCameraStarted, PcCameraBusy, PcCameraRefused or PcCameraFailed.
    virtual CameraReply StartPcCamera(uint64_t peerId, const PcCameraStart& start);
    // Stops the stream when this peer owns it.
    virtual void StopPcCamera(uint64_t peerId);
    // A camera the desktop app made, shown to programs as `name` (UTF-8).
    virtual void AddDecoder(uint64_t handle, std::string_view name);
    virtual void RemoveDecoder(uint64_t handle);
    // One packet of the camera stream behind the handle; dropped without a decoder.
    virtual void PushFrame(uint64_t handle, std::span<const uint8_t> packet);
};

}  // namespace vantric::service
