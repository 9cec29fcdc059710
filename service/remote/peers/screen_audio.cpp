// Screen (category 1) and sound (category 2) messages of a peer.
#include <algorithm>
#include <cmath>
#include <vector>

#include "common/peer/host_replies.h"
#include "common/peer/peer_requests.h"
#include "common/peer/stream_config.h"
#include "common/pipe/pipe_endpoint.h"
#include "common/pipe/pipe_names.h"
#include "common/protocol/capture_op.h"
#include "service/remote/peers/remote_peer_session.h"

namespace vantric::service {
namespace {

// Size of the buffer the capture server fills with the monitor list. Only the first replyLength
// bytes it returns are forwarded to the peer.
constexpr uint32_t kMonitorListCapacity = 510;

}  // namespace

// Sends a capture op with no body over the pipe to the capture server and takes its answer into
// `reply`. replyLength is zeroed first, so callers see 0 when there is no pipe. An empty span goes
// out as a null buffer of size 0. The result is true only when Send returns 0.
bool RemotePeerSession::CaptureRequest(uint16_t op, std::span<uint8_t> reply, uint32_t& replyLength) {
    replyLength = 0;
    if (!context().pipe) return false;
    return context().pipe->Send(kCaptureServerPipe, op, nullptr, 0, reply.empty() ? nullptr : reply.data(),
                                static_cast<uint32_t>(reply.size()), replyLength) == 0;
}

// Dispatches a screen message by its second byte. Start answers later, through its callback. Pause
// and Resume never answer the peer, whatever the capture server returns.
void RemotePeerSession::Screen(std::span<const uint8_t> message) {
    ScreenStreamControl& screen = *context().screen;
    uint32_t replyLength = 0;
    switch (static_cast<PeerScreenMsg>(message[1])) {
        case PeerScreenMsg::Start: {
            // A Start whose stream config does not parse is dropped with no reply.
            const std::optional<StreamConfig> config = ParseStreamConfig(message);
            if (!config) return;
            const bool open = context().channel->IsOpen(session_.peerId);
            // The callback sends ScreenStarted with the monitor index and codec when the stream
            // started. Otherwise it sends AlreadyRunning with that monitor index as a one-byte
            // payload.
            screen.Start(session_.peerId, *config, open, [this](const ScreenStreamControl::StartResult& result) {
                if (result.started) {
                    Send(BuildScreenStarted(result.monitorIndex, result.codec));
                } else {
                    const uint8_t monitor[] = {result.monitorIndex};
                    Send(BuildScreenReply(ScreenReply::AlreadyRunning, monitor));
                }
            });
            return;
        }
        case PeerScreenMsg::Stop:
            // Stopped is sent only when screen.Stop reports true for this peer id, and NotOwner
            // otherwise.
            Send(BuildScreenReply(screen.Stop(session_.peerId) ? ScreenReply::Stopped : ScreenReply::NotOwner));
            return;
        case PeerScreenMsg::Pause:
            CaptureRequest(static_cast<uint16_t>(CaptureOp::PauseCapture), {}, replyLength);
            return;
        case PeerScreenMsg::Resume:
            CaptureRequest(static_cast<uint16_t>(CaptureOp::ResumeCapture), {}, replyLength);
            return;
        case PeerScreenMsg::ListMonitors: {
            std::vector<uint8_t> monitors(kMonitorListCapacity);
            // A failed request, including one made with no pipe, sends nothing to the peer.
            if (!CaptureRequest(static_cast<uint16_t>(CaptureOp::ListMonitors), monitors, replyLength)) return;
            Send(BuildScreenReply(ScreenReply::Monitors, std::span(monitors.data(), replyLength)));
            return;
        }
        case PeerScreenMsg::SwitchMonitor: {
            // The monitor index is the third byte, so shorter messages are dropped. The same index
            // is echoed back in both replies.
            if (message.size() < 3) return;
            const uint8_t index[] = {message[2]};
            const bool switched = screen.SwitchMonitor(session_.peerId, index[0]);
            Send(BuildScreenReply(switched ? ScreenReply::Switched : ScreenReply::NoStreamToSwitch, index));
            return;
        }
    }
}

// Dispatches a sound message by its second byte. Every branch answers the peer except SetVolume.
// Loopback and microphone start and stop are keyed by this peer's id.
void RemotePeerSession::Audio(std::span<const uint8_t> message) {
    PeerAudioControl& audio = *context().audio;
    const uint64_t peerId = session_.peerId;
    // Shared by the three loopback start cases, which differ only in encoding.
    auto startLoopback = [&](PeerAudioControl::Encoding encoding) {
        Send(BuildAudioReply(audio.StartLoopback(peerId, encoding) ? AudioReply::LoopbackStarted
                                                                   : AudioReply::LoopbackNotStarted));
    };
    switch (static_cast<PeerAudioMsg>(message[1])) {
        case PeerAudioMsg::GetLoopbackFormat: {
            const std::vector<uint8_t> format = audio.LoopbackFormat();
            // An empty format is answered with NoLoopback. Otherwise the format bytes follow
            // LoopbackFormat.
            Send(format.empty() ? BuildAudioReply(AudioReply::NoLoopback)
                                : BuildAudioReply(AudioReply::LoopbackFormat, format));
            return;
        }
        case PeerAudioMsg::StartLoopbackPcm: startLoopback(PeerAudioControl::Encoding::Pcm); return;
        case PeerAudioMsg::StartLoopbackAdpcm: startLoopback(PeerAudioControl::Encoding::Adpcm); return;
        case PeerAudioMsg::StartLoopbackOpus: startLoopback(PeerAudioControl::Encoding::Opus); return;
        case PeerAudioMsg::StopLoopback:
            Send(BuildAudioReply(audio.StopLoopback(peerId) ? AudioReply::LoopbackStopped
                                                            : AudioReply::LoopbackNotOwner));
            return;
        // -1 is sent when no volume is known, which lies outside the 0 to 1 range that SetVolume
        // stores.
        case PeerAudioMsg::GetVolume: Send(BuildVolumeReply(audio.Volume().value_or(-1.0f))); return;
        case PeerAudioMsg::SetVolume: {
            const std::optional<float> volume = ParseSetVolume(message);
            // NaN and infinities are dropped without reply. Finite values are clamped, so 1.7
            // becomes 1.0 and -0.2 becomes 0.0.
            if (!volume || !std::isfinite(*volume)) return;
            audio.SetVolume(std::clamp(*volume, 0.0f, 1.0f));
            return;
        }
        case PeerAudioMsg::GetMicrophoneFormat: {
            const PeerAudioControl::MicrophoneFormat format = audio.GetMicrophoneFormat();
            // A MicrophoneFormat answer with an empty header becomes MicrophoneFormatUnusable. Any
            // other answer is sent without the header.
            if (format.answer == AudioReply::MicrophoneFormat && format.header.empty()) {
                Send(BuildAudioReply(AudioReply::MicrophoneFormatUnusable));
                return;
            }
            Send(format.answer == AudioReply::MicrophoneFormat ? BuildAudioReply(format.answer, format.header)
                                                               : BuildAudioReply(format.answer));
            return;
        }
        case PeerAudioMsg::StartMicrophone:
            Send(BuildAudioReply(audio.StartMicrophone(peerId) ? AudioReply::MicrophoneStarted
                                                               : AudioReply::MicrophoneNotStarted));
            return;
        case PeerAudioMsg::StopMicrophone:
            Send(BuildAudioReply(audio.StopMicrophone(peerId) ? AudioReply::MicrophoneStopped
                                                              : AudioReply::MicrophoneNotOwner));
            return;
    }
}

}  // namespace vantric::service
