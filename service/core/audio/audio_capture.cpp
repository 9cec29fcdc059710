/*
 * Captures the desktop's sound output (the default sink's monitor) and the default microphone from
 * PulseAudio and streams them to a peer. The Open methods open a record stream and its format
 * header. The Start methods build a BlockEncoder (PCM, or ADPCM or Opus from the lazily bound
 * mediapack) and run a CaptureLoop thread that sends blocks with a message prefix. The Stop
 * methods interrupt, join and free everything. The latest instance sits in g_instance, so the
 * static peer-lost callbacks can stop the stream owned by a lost peer under the process-wide
 * Lock().
 */
#include "service/core/audio/audio_capture.h"

#include <atomic>

#include "base/log.h"
#include "common/peer/peer_protocol.h"
#include "platform/audio/pulse_devices.h"
#include "platform/audio/pulse_record_stream.h"
#include "platform/sync/named_thread.h"
#include "service/core/audio/capture_loop.h"

namespace vantric::service {
namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlockFrames = 480;  // 10 ms: an Opus frame length
constexpr uint32_t kPeriodMs = 10;
constexpr uint8_t kLoopbackChannels = 2;

std::atomic<AudioCapture*> g_instance{nullptr};

// The message enum's value is the byte that prefixes each sent block.
uint8_t Prefix(HostToPeerMsg message) { return static_cast<uint8_t>(message); }

}  // namespace

std::mutex& AudioCapture::Lock() {
    static std::mutex lock;
    return lock;
}

// Each new instance becomes the one the peer-lost callbacks reach.
AudioCapture::AudioCapture(AudioContext context) : context_(std::move(context)) { g_instance.store(this); }

AudioCapture::~AudioCapture() {
    std::lock_guard lock(Lock());
    StopLoopbackStream(true);
    StopMicrophoneStream(true);
    AudioCapture* self = this;
    // The slot is cleared only if it still points to this, so destroying an older instance leaves
    // a newer one registered.
    g_instance.compare_exchange_strong(self, nullptr);
}

// Opens once; later calls reuse the stream and return its cached header. The loopback is always
// stereo at 48 kHz in 480-frame blocks.
int AudioCapture::OpenLoopback(AudioFormatHeader& header) {
    if (!loopback_.record) {
        platform::PulseError error;
        loopback_.record = platform::PulseRecordStream::Open(
            context_.server(), {"@DEFAULT_MONITOR@", kRate, kLoopbackChannels, kBlockFrames}, error);
        if (!loopback_.record) {
            VLOG_WARN("audio", "the loopback cannot be opened: %s", platform::PulseErrorText(error));
            return kLoopbackFailed;
        }
        loopback_.header = BuildAudioFormatHeader(kLoopbackChannels, kRate, kPeriodMs);
    }
    header = *loopback_.header;
    return kLoopbackOpened;
}

// Uses the default source's own channel count. If the source lookup fails, its error picks the
// returned code, since no stream is opened.
int AudioCapture::OpenMicrophone() {
    if (microphone_.record) return kMicrophoneOpened;
    const platform::PulseServer server = context_.server();
    platform::PulseError error;
    const std::optional<platform::PulseSourceShape> source = platform::DefaultInputSource(server, error);
    if (source) {
        microphone_.record = platform::PulseRecordStream::Open(
            server, {"@DEFAULT_SOURCE@", kRate, source->channels, kBlockFrames}, error);
    }
    if (!microphone_.record) {
        VLOG_WARN("audio", "the microphone cannot be opened: %s", platform::PulseErrorText(error));
        // Only NoDevice and AccessDenied get their own codes; every other error is reported as
        // kMicrophoneFailed.
        switch (error) {
            case platform::PulseError::NoDevice: return kMicrophoneMissing;
            case platform::PulseError::AccessDenied: return kMicrophoneDenied;
            default: return kMicrophoneFailed;
        }
    }
    microphone_.header = BuildAudioFormatHeader(source->channels, kRate, kPeriodMs);
    return kMicrophoneOpened;
}

std::optional<AudioFormatHeader> AudioCapture::MicrophoneHeader() const { return microphone_.header; }

// Binds mediapack on first use and, if binding fails, again on each later call. It returns null
// when the library is missing or lacks any of the three exports of the requested codec.
const MediapackApi* AudioCapture::Codecs(MediapackPart part) {
    if (!mediapack_) mediapack_ = BindMediapack(context_.libraryFolder, {});
    if (!mediapack_) return nullptr;
    const MediapackApi& api = mediapack_->api;
    const bool complete = part == MediapackPart::Opus
                              ? api.opusEncoderInit && api.opusEncode && api.opusEncoderRelease
                              : api.adpcmCreateContext && api.adpcmEncodeBlock && api.adpcmFreeContext;
    if (!complete) VLOG_ERROR("audio", "mediapack lacks the exports of the codec asked for");
    return complete ? &api : nullptr;
}

// Opus wins when both flags are set; with neither, the stream is raw PCM and needs no mediapack.
// Encoders are made on first use and kept until StopStream releases them. StopStream also drops
// the record stream, so OpenLoopback must run again before each start.
int AudioCapture::StartLoopbackStream(uint64_t peerId, bool adpcm, bool opus) {
    if (opus || adpcm) {
        const MediapackApi* api = Codecs(opus ? MediapackPart::Opus : MediapackPart::Adpcm);
        if (!api) return kRefused;
        if (opus && !loopback_.opusEncoder) loopback_.opusEncoder = api->opusEncoderInit(kRate, kLoopbackChannels);
        if (!opus && !loopback_.adpcmContext) {
            // The ADPCM context starts with zero deltas for both channels.
            int32_t initialDeltas[2] = {0, 0};
            loopback_.adpcmContext = api->adpcmCreateContext(kLoopbackChannels, 0, 0, initialDeltas);
        }
        if (opus ? !loopback_.opusEncoder : !loopback_.adpcmContext) {
            VLOG_ERROR("audio", "the loopback's encoder cannot be made");
            return kRefused;
        }
    }
    if (LoopbackRunning() || !loopback_.record) return kRefused;
    HostToPeerMsg message = HostToPeerMsg::AudioPcm;
    if (opus) {
        loopback_.encoder = std::make_unique<BlockEncoder>(BlockEncoder::Kind::Opus, kLoopbackChannels,
                                                           &mediapack_->api, loopback_.opusEncoder);
        message = HostToPeerMsg::AudioOpus;
    } else if (adpcm) {
        loopback_.encoder = std::make_unique<BlockEncoder>(BlockEncoder::Kind::Adpcm, kLoopbackChannels,
                                                           &mediapack_->api, loopback_.adpcmContext);
        message = HostToPeerMsg::AudioAdpcm;
    } else {
        loopback_.encoder = std::make_unique<BlockEncoder>(BlockEncoder::Kind::Pcm, kLoopbackChannels);
    }
    StartThread(loopback_, peerId, &OnLoopbackPeerLost, Prefix(message));
    return kStarted;
}

// Needs OpenMicrophone to have succeeded first; the microphone is always sent as Opus with the
// source's channel count.
int AudioCapture::StartMicrophoneStream(uint64_t peerId) {
    const MediapackApi* api = Codecs(MediapackPart::Opus);
    if (!api) return kRefused;
    if (!microphone_.header || !microphone_.record) return kRefused;
    const int channels = microphone_.record->spec().channels;
    if (!microphone_.opusEncoder) microphone_.opusEncoder = api->opusEncoderInit(kRate, channels);
    if (!microphone_.opusEncoder) {
        VLOG_ERROR("audio", "the microphone's encoder cannot be made (%d channels)", channels);
        return kRefused;
    }
    if (MicrophoneRunning()) return kRefused;
    microphone_.encoder =
        std::make_unique<BlockEncoder>(BlockEncoder::Kind::Opus, channels, api, microphone_.opusEncoder);
    StartThread(microphone_, peerId, &OnMicrophonePeerLost, Prefix(HostToPeerMsg::MicrophoneOpus));
    return kStarted;
}

// A peerId of 0 registers no lost callback. The stop flag is cleared before the thread starts, and
// the loop holds raw pointers into the stream that stay valid until StopStream joins.
void AudioCapture::StartThread(Stream& stream, uint64_t peerId, RtcConnectionLostCallback lost, uint8_t prefix) {
    stream.owner = peerId;
    if (peerId != 0 && context_.link) context_.link->AddConnectionLostCallback(peerId, lost);
    stream.stop.store(false);
    CaptureLoop loop{stream.record.get(), &stream.stop, stream.encoder.get(), context_.link, peerId, prefix};
    stream.thread = platform::StartThread(prefix == Prefix(HostToPeerMsg::MicrophoneOpus) ? "audio-mic" : "audio-loop",
                                          [loop] { RunCaptureLoop(loop); });
}

void AudioCapture::StopLoopbackStream(bool unregister) { StopStream(loopback_, unregister, &OnLoopbackPeerLost); }

void AudioCapture::StopMicrophoneStream(bool unregister) { StopStream(microphone_, unregister, &OnMicrophonePeerLost); }

// The order matters: set stop, interrupt the blocking read, then join, and only then free the
// encoder and stream the loop uses. Resetting the header forces a fresh Open before the next
// start.
void AudioCapture::StopStream(Stream& stream, bool unregister, RtcConnectionLostCallback lost) {
    stream.stop.store(true);
    if (stream.record) stream.record->Interrupt();
    if (unregister && stream.owner != 0 && context_.link)
        context_.link->RemoveConnectionLostCallback(stream.owner, lost);
    if (stream.thread.joinable()) stream.thread.join();
    stream.encoder.reset();
    stream.record.reset();
    stream.header.reset();
    ReleaseEncoders(stream);
    stream.owner = 0;
}

void AudioCapture::ReleaseEncoders(Stream& stream) {
    // With no mediapack bound, no Opus or ADPCM object can exist, so there is nothing to release.
    if (!mediapack_) return;
    const MediapackApi& api = mediapack_->api;
    if (stream.opusEncoder) api.opusEncoderRelease(stream.opusEncoder);
    if (stream.adpcmContext) api.adpcmFreeContext(stream.adpcmContext);
    stream.opusEncoder = nullptr;
    stream.adpcmContext = nullptr;
}

// Both volume calls act on the default sink of the sound server current at each call.
std::optional<float> AudioCapture::MasterVolume() { return platform::DefaultSinkVolume(context_.server()); }

void AudioCapture::SetMasterVolume(float volume) { platform::SetDefaultSinkVolume(context_.server(), volume); }

// Called by the link when a peer's connection is lost. It stops the stream only if that peer owns
// it and it is running, and passes false because the link is already running this callback. The
// microphone callback below works the same way.
void AudioCapture::OnLoopbackPeerLost(uint64_t peerId) {
    std::lock_guard lock(Lock());
    AudioCapture* self = g_instance.load();
    if (self && self->loopback_.owner == peerId && self->LoopbackRunning()) self->StopLoopbackStream(false);
}

void AudioCapture::OnMicrophonePeerLost(uint64_t peerId) {
    std::lock_guard lock(Lock());
    AudioCapture* self = g_instance.load();
    if (self && self->microphone_.owner == peerId && self->MicrophoneRunning()) self->StopMicrophoneStream(false);
}

}  // namespace vantric::service
