/*
 * Maps the peer sound category onto the shared AudioCapture. While the pointer is null, each
 * method returns the base class's answer. Otherwise the stream operations take AudioCapture::Lock
 * before touching capture state.
 */
#include "service/assembly/peer_audio_bridge.h"

#include <mutex>

namespace vantric::service {

// Opening the loopback is how its format header is obtained. A failed open returns an empty
// format, which differs from the base answer used before AudioCapture exists.
std::vector<uint8_t> PeerAudioBridge::LoopbackFormat() {
    AudioCapture* audio = audio_.load();
    if (!audio) return PeerAudioControl::LoopbackFormat();
    std::lock_guard lock(AudioCapture::Lock());
    AudioFormatHeader header;
    if (audio->OpenLoopback(header) != AudioCapture::kLoopbackOpened) return {};
    return {header.begin(), header.end()};
}

bool PeerAudioBridge::StartLoopback(uint64_t peerId, Encoding encoding) {
    AudioCapture* audio = audio_.load();
    if (!audio) return PeerAudioControl::StartLoopback(peerId, encoding);
    std::lock_guard lock(AudioCapture::Lock());
    // Adpcm sets only the first flag and Opus only the second. Any other encoding passes both as
    // false.
    return audio->StartLoopbackStream(peerId, encoding == Encoding::Adpcm, encoding == Encoding::Opus) ==
           AudioCapture::kStarted;
}

bool PeerAudioBridge::StopLoopback(uint64_t peerId) {
    AudioCapture* audio = audio_.load();
    if (!audio) return PeerAudioControl::StopLoopback(peerId);
    std::lock_guard lock(AudioCapture::Lock());
    // Only the owning peer can stop a running stream. A different peer, or a stopped stream, gets
    // false and changes nothing.
    if (audio->LoopbackOwner() != peerId || !audio->LoopbackRunning()) return false;
    audio->StopLoopbackStream(true);
    return true;
}

std::optional<float> PeerAudioBridge::Volume() {
    AudioCapture* audio = audio_.load();
    // Returns the master volume directly, without taking the audio lock.
    return audio ? audio->MasterVolume() : PeerAudioControl::Volume();
}

void PeerAudioBridge::SetVolume(float volume) {
    if (AudioCapture* audio = audio_.load()) audio->SetMasterVolume(volume);
}

PeerAudioControl::MicrophoneFormat PeerAudioBridge::GetMicrophoneFormat() {
    AudioCapture* audio = audio_.load();
    if (!audio) return PeerAudioControl::GetMicrophoneFormat();
    std::lock_guard lock(AudioCapture::Lock());
    // The microphone is opened only when no header exists yet. After a successful open, the header
    // is reused on later calls.
    if (!audio->MicrophoneHeader()) {
        const int opened = audio->OpenMicrophone();
        if (opened != AudioCapture::kMicrophoneOpened) {
            // After a failed open the stream is stopped before the reason is mapped. Missing and
            // denied get their own replies, and any other code is reported as an unusable format.
            audio->StopMicrophoneStream(true);
            switch (opened) {
                case AudioCapture::kMicrophoneMissing: return {AudioReply::NoMicrophone, {}};
                case AudioCapture::kMicrophoneDenied: return {AudioReply::MicrophoneDenied, {}};
                default: return {AudioReply::MicrophoneFormatUnusable, {}};
            }
        }
    }
    // The header is copied out while the lock is still held.
    const AudioFormatHeader header = *audio->MicrophoneHeader();
    return {AudioReply::MicrophoneFormat, {header.begin(), header.end()}};
}

bool PeerAudioBridge::StartMicrophone(uint64_t peerId) {
    AudioCapture* audio = audio_.load();
    if (!audio) return PeerAudioControl::StartMicrophone(peerId);
    std::lock_guard lock(AudioCapture::Lock());
    return audio->StartMicrophoneStream(peerId) == AudioCapture::kStarted;
}

bool PeerAudioBridge::StopMicrophone(uint64_t peerId) {
    AudioCapture* audio = audio_.load();
    if (!audio) return PeerAudioControl::StopMicrophone(peerId);
    std::lock_guard lock(AudioCapture::Lock());
    // Only the owning peer can stop a running microphone stream. A different peer, or a stopped
    // stream, gets false.
    if (audio->MicrophoneOwner() != peerId || !audio->MicrophoneRunning()) return false;
    audio->StopMicrophoneStream(true);
    return true;
}

}  // namespace vantric::service
