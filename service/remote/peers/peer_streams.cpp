/*
 * Gives each interface's base methods the answer of a part that is not there: starts and switches
 * fail or answer nothing, reads come back empty or nullopt, and notifications are dropped.
 */
#include "service/remote/peers/peer_streams.h"

namespace vantric::service {

void ScreenStreamControl::Start(uint64_t, const StreamConfig&, bool, const StartAnswer&) {}
// Answers true, as when no stream ran, so a stop with no screen part counts as done.
bool ScreenStreamControl::Stop(uint64_t) { return true; }
bool ScreenStreamControl::SwitchMonitor(uint64_t, uint8_t) { return false; }

std::vector<uint8_t> PeerAudioControl::LoopbackFormat() { return {}; }
bool PeerAudioControl::StartLoopback(uint64_t, Encoding) { return false; }
bool PeerAudioControl::StopLoopback(uint64_t) { return false; }
std::optional<float> PeerAudioControl::Volume() { return std::nullopt; }
void PeerAudioControl::SetVolume(float) {}
// A default MicrophoneFormat keeps the answer NoMicrophone with an empty header.
PeerAudioControl::MicrophoneFormat PeerAudioControl::GetMicrophoneFormat() { return {}; }
bool PeerAudioControl::StartMicrophone(uint64_t) { return false; }
bool PeerAudioControl::StopMicrophone(uint64_t) { return false; }

void PeerFileControl::HandleFileBrowserMessage(uint64_t, std::span<const uint8_t>) {}
void PeerFileControl::PeerEnded(uint64_t) {}

// PcCameraFailed is the failure among the replies StartPcCamera may give.
CameraReply PeerCameraControl::StartPcCamera(uint64_t, const PcCameraStart&) { return CameraReply::PcCameraFailed; }
void PeerCameraControl::StopPcCamera(uint64_t) {}
void PeerCameraControl::AddDecoder(uint64_t, std::string_view) {}
void PeerCameraControl::RemoveDecoder(uint64_t) {}
void PeerCameraControl::PushFrame(uint64_t, std::span<const uint8_t>) {}

}  // namespace vantric::service
