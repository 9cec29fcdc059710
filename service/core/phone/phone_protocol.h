// The phone wire protocol: transport kinds, message types, one-byte answers and limits.
#pragma once

#include <cstdint>

namespace vantric::service {

// Which transport a phone message came in on; also the route of its answers.
enum class TransportKind : uint8_t {
    Udp = 1,
    Bluetooth = 2,
    Tcp = 3,
    UdpPerSender = 4,
};

// A datagram starting with this byte asks for the same byte back before it is queued.
inline constexpr uint8_t kAckRequestMarker = 127;
// The most bytes of one phone message (datagram or frame body).
inline constexpr uint32_t kPhoneMessageLimit = 1024;

// The one-byte answers of the service.
enum class PhoneReply : uint8_t {
    Ack = 127,
    Ready = 1,
    SessionReady = 4,
    // Answered instead of SessionReady when the session could not be opened.
    SessionFailed = 0,
};

// The first byte of every phone message.
enum class PhoneMsg : uint8_t {
    Heartbeat = 0,
    Ping = 1,
    MouseReport = 2,
    KeyboardReport = 3,
    GamepadState = 5,
    PointerControl = 6,
    AppTextAcked = 7,
    StatusQuery = 8,
    AppText = 9,
    Disconnect = 11,
    OpenFileSession = 12,
    MediaKeys = 13,
    ShellAction = 15,
    HostInfoQuery = 16,
    Hello = 18,
    OpenPresentationSession = 23,
    StartProjector = 24,
    ShowInExplorer = 25,
    TextInputChunk = 32,
    AudioControl = 34,
    StartProcessManager = 35,
    OpenOnPc = 36,
    SendFile = 39,
    XboxPadReport = 48,
    GamepadSetup = 49,
    VJoyPadReport = 50,
    Signal = 51,
    DsuPadReport = 52,
    PeerHello = 53,
};

inline constexpr uint8_t kLastPhoneMsg = 53;

// Results of the stream reads and the file receive.
inline constexpr int kStreamReadFailed = 5035;
inline constexpr int kStreamTooLong = 8;

}  // namespace vantric::service
