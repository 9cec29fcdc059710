// The service's one sound object: the loopback of the PC's output (the default sink's
// monitor, 48 kHz stereo float in 10 ms blocks) and the default microphone, each captured on
// its own thread, converted to 16-bit PCM, optionally encoded through mediapack (IMA-ADPCM
// or Opus) and sent to the stream's owning peer; the master volume; the phone's commands.
//
// Each stream: closed -> open (OpenLoopback / OpenMicrophone) -> running (Start..., one
// thread) -> stopped (Stop...: everything released, closed again). A stream whose thread
// ended on a capture error still counts as running until it is stopped.
//
// Locking: callers hold Lock() (the audio lock) around every stream operation; the
// connection-lost callbacks and HandleAudioControl take it themselves. The volume calls need
// no lock.
//
// Threads: one capture thread per running stream, joined by the stop operation (which
// interrupts its wait for sound first).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "libs/mediapack/binding/mediapack_binding.h"
#include "platform/audio/pulse_server.h"
#include "service/core/audio/audio_format_header.h"
#include "service/core/audio/block_encoder.h"
#include "service/core/peers/peer_channel.h"

namespace vantric::platform {
class PulseRecordStream;
}

namespace vantric::service {

struct AudioContext {
    // The sound server of the current desktop user, asked at every open and volume call.
    std::function<platform::PulseServer()> server = [] { return platform::PulseServer{}; };
    // Null: streams capture but send nothing.
    PeerChannel* link = nullptr;
    // Where libmediapack.so is; empty: the program's own folder.
    std::string libraryFolder;
};

class AudioCapture {
public:
    // Results of the stream operations.
    static constexpr int kLoopbackOpened = static_cast<int>(kAudioFormatHeaderSize);
    static constexpr int kLoopbackFailed = -1;
    static constexpr int kMicrophoneOpened = 0;
    static constexpr int kMicrophoneDenied = 5;      // ERROR_ACCESS_DENIED
    static constexpr int kMicrophoneMissing = 1168;  // ERROR_NOT_FOUND
    static constexpr int kMicrophoneFailed = 1;
    static constexpr int kStarted = 0;
    static constexpr int kRefused = 1;

    // The process's sound object from now on (the connection-lost callbacks reach it).
    explicit AudioCapture(AudioContext context);
    // Stops both streams.
    ~AudioCapture();
    AudioCapture(const AudioCapture&) = delete;
    AudioCapture& operator=(const AudioCapture&) = delete;

    static std::mutex& Lock();

    // kLoopbackOpened with the header, or kLoopbackFailed. An open loopback is reused.
    int OpenLoopback(AudioFormatHeader& header);
    // kMicrophoneOpened, kMicrophoneDenied, kMicrophoneMissing or kMicrophoneFailed.
    int OpenMicrophone();
    // The open microphone's header.
    std::optional<AudioFormatHeader> MicrophoneHeader() const;

    // kStarted, or kRefused: a capture thread still runs, the stream is not open, or the
    // codec asked for cannot be loaded or made. Peer 0: captured but sent to nobody.
    int StartLoopbackStream(uint64_t peerId, bool adpcm, bool opus);
    int StartMicrophoneStream(uint64_t peerId);
    // Stops the thread and closes the stream; `unregister` also drops the owner's
    // connection-lost callback.
    void StopLoopbackStream(bool unregister);
    void StopMicrophoneStream(bool unregister);

    bool LoopbackRunning() const { return loopback_.thread.joinable(); }
    bool MicrophoneRunning() const { return microphone_.thread.joinable(); }
    // The running stream's peer (0: none).
    uint64_t LoopbackOwner() const { return loopback_.owner; }
    uint64_t MicrophoneOwner() const { return microphone_.owner; }

    // The default sink's volume in [0, 1]; nullopt when it cannot be read.
    std::optional<float> MasterVolume();
    // NaN is ignored; other values are clamped to [0, 1].
    void SetMasterVolume(float volume);

    // The phone's sound command (the payload after the type byte): 0 get volume (answered
    // with 4 bytes, a float in this machine's order, -1.0 when unknown), 1 set volume (u32
    // big-endian float bits), 2 stream control (1 + ADPCM flag: start the loopback for no
    // peer; 2: stop it whoever owns it). Takes the audio lock for stream control.
    void HandleAudioControl(std::span<const uint8_t> payload,
                            const std::function<void(std::span<const uint8_t>)>& answer);

    // Connection-lost callbacks: stop that peer's stream, under the audio lock.
    static void OnLoopbackPeerLost(uint64_t peerId);
    static void OnMicrophonePeerLost(uint64_t peerId);

private:
    struct Stream {
        std::unique_ptr<platform::PulseRecordStream> record;  // open
        std::optional<AudioFormatHeader> header;
        std::thread thread;
        std::atomic<bool> stop{false};
        uint64_t owner = 0;
        void* opusEncoder = nullptr;
        void* adpcmContext = nullptr;           // loopback only
        std::unique_ptr<BlockEncoder> encoder;  // of the running thread
    };

    // mediapack with the exports of `part`, bound on first need and kept; null when the
    // library or one of those exports is missing.
    const MediapackApi* Codecs(MediapackPart part);
    // Records the owner, registers `lost` for it and starts the thread with stream.encoder.
    void StartThread(Stream& stream, uint64_t peerId, RtcConnectionLostCallback lost, uint8_t prefix);
    void StopStream(Stream& stream, bool unregister, RtcConnectionLostCallback lost);
    void ReleaseEncoders(Stream& stream);

    AudioContext context_;
    std::optional<MediapackBinding> mediapack_;
    Stream loopback_;
    Stream microphone_;
};

}  // namespace vantric::service
