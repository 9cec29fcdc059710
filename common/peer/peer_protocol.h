// The message set of a remote peer's data channel: what a peer sends the host (PeerMsg, a
// category byte and a sub-type byte), what the host sends back (HostToPeerMsg), the access
// levels and the sign-in statuses. Integers on the channel are big-endian unless a field
// says otherwise.
#pragma once

#include <cstdint>

namespace vantric {

// One message on the data channel is at most this long.
inline constexpr uint32_t kMaxPeerMessageSize = 16384;

// The host's protocol number (also its "versionCode" and its LAN discovery protocol).
inline constexpr uint32_t kHostProtocolVersion = 40;

// Peer id kinds, by the high 32 bits of the id.
inline constexpr uint32_t kRelayPeerIdTag = 0xEEEEEEEEu;
inline constexpr uint32_t kCloudPeerIdTag = 0xFFFFFFFFu;
enum class PeerKind : uint8_t { Lan, Relay, Cloud };
constexpr PeerKind PeerKindOf(uint64_t peerId) {
    const uint32_t high = static_cast<uint32_t>(peerId >> 32);
    return high == kRelayPeerIdTag ? PeerKind::Relay : high == kCloudPeerIdTag ? PeerKind::Cloud : PeerKind::Lan;
}

enum class PeerAccess : uint8_t { Full = 0, ViewOnly = 1, CameraOnly = 2, Refused = 3 };

enum class PeerMsg : uint8_t {
    Input = 0,
    Screen = 1,
    Audio = 2,
    Camera = 3,
    Session = 4,
    Projector = 5,
    Files = 6,
    Emulators = 7,
    RunProgram = 8,
};
inline constexpr uint8_t kLastPeerMsg = 8;

enum class HostToPeerMsg : uint8_t {
    ScreenReply = 1,
    AudioReply = 2,
    CameraReply = 3,
    InputReply = 4,
    Video = 5,
    AudioPcm = 6,
    CursorLegacy = 7,
    CameraFrame = 8,
    SessionStatus = 9,
    ProjectorReply = 10,
    FileReply = 11,
    AudioAdpcm = 12,
    Cursor = 13,
    AudioOpus = 14,
    MicrophoneOpus = 15,
    Emulators = 16,
    RunProgramResult = 17,
};

enum class PeerScreenMsg : uint8_t { Start = 0, Stop = 1, Pause = 2, Resume = 3, ListMonitors = 4, SwitchMonitor = 5 };

// Sub-types of HostToPeerMsg::ScreenReply.
enum class ScreenReply : uint8_t {
    Started = 0,
    AlreadyRunning = 1,
    Stopped = 3,
    NotOwner = 4,
    Monitors = 5,
    Switched = 6,
    NoStreamToSwitch = 7,
};

enum class PeerAudioMsg : uint8_t {
    GetLoopbackFormat = 0,
    StartLoopbackPcm = 1,
    StopLoopback = 2,
    GetVolume = 3,
    SetVolume = 4,
    StartLoopbackAdpcm = 5,
    StartLoopbackOpus = 6,
    GetMicrophoneFormat = 7,
    StartMicrophone = 8,
    StopMicrophone = 9,
};

// Sub-types of HostToPeerMsg::AudioReply.
enum class AudioReply : uint8_t {
    LoopbackFormat = 0x00,
    NoLoopback = 0x01,
    LoopbackStopped = 0x02,
    LoopbackStarted = 0x03,
    LoopbackNotStarted = 0x04,
    LoopbackNotOwner = 0x05,
    Volume = 0x06,
    MicrophoneFormat = 0x07,
    MicrophoneFormatUnusable = 0x08,
    MicrophoneStopped = 0x09,
    MicrophoneNotOwner = 0x0A,
    MicrophoneStarted = 0x0B,
    MicrophoneNotStarted = 0x0C,
    NoMicrophone = 0x0D,
    MicrophoneDenied = 0x0E,
};

enum class PeerCameraMsg : uint8_t {
    StartPcCamera = 0,
    StopPcCamera = 1,
    AddVirtualCamera = 2,
    RemoveVirtualCamera = 3,
    ListVirtualCameras = 4,
    VirtualCameraFrame = 5,
};

// Sub-types of HostToPeerMsg::CameraReply.
enum class CameraReply : uint8_t {
    PcCameraStarted = 0x00,
    PcCameraBusy = 0x01,
    PcCameraFailed = 0x02,
    PcCameraStopped = 0x03,
    PcCameraRefused = 0x04,
    VirtualCameraAdded = 0x05,
    VirtualCameraNotAdded = 0x07,
    VirtualCameras = 0x08,
    VirtualCameraStart = 0x09,
    VirtualCameraStop = 0x0A,
};

enum class PeerSessionMsg : uint8_t { Password = 1, Hello = 2, AccountCredential = 3 };

// Sub-types of HostToPeerMsg::SessionStatus.
inline constexpr uint8_t kSessionStatusSubtype = 0;
inline constexpr uint8_t kSessionMethodsSubtype = 1;

enum class SignInStatus : uint8_t {
    AwaitingConfirmation = 0,
    Accepted = 1,
    Refused = 2,
    RejectedByUser = 4,
    WrongPassword = 5,
    CredentialRefused = 6,
    EasyAccessOff = 8,
};

enum class SignInMethod : uint8_t { Password = 0, AccountCredential = 1 };

enum class PeerProjectorMsg : uint8_t { Open = 0, PlayerOp = 1, Close = 2 };

// The PlayerReply values the host sends itself.
enum class ProjectorReply : uint8_t { Started = 0, Busy = 1, Closed = 3 };

enum class PeerEmulatorMsg : uint8_t { List = 0, Launch = 1 };

// Sub-types of HostToPeerMsg::Emulators.
enum class EmulatorReply : uint8_t { ListPacket = 0, ListFailed = 1, LaunchResult = 2 };

// The only sub-type of PeerMsg::RunProgram and of HostToPeerMsg::RunProgramResult.
inline constexpr uint8_t kRunProgramSubtype = 0;

// Whether a peer with this granted access may send messages of this category. Sign-in
// messages pass always; files, emulators and program start need full access like input
// and the projector; nothing else passes for a peer whose access is not decided yet.
bool PeerCategoryAllowed(uint8_t category, bool accessDecided, uint8_t grantedAccess);

}  // namespace vantric
