// The parts of the service that phone messages reach (input, pads, sound, shell, sessions,
// projector, ...). Every method does nothing by default, which is how the service behaves
// while that part is absent; the service start-up hands in an implementation that calls
// the real parts. Payloads are the bytes after the type byte; receivers check lengths.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/net/ipv4.h"

namespace vantric::platform {
class Event;
}

namespace vantric::service {

class CNetwork;
class PhoneMessageRing;

// What a phone's file-browser or presentation session starts with.
struct PhoneSessionRequest {
    bool presentation = false;
    uint32_t slideWidth = 0;
    // The session's transport: the TCP listener on the session port, or the Bluetooth link.
    CNetwork* transport = nullptr;
    // The session sets this when it ends; the link then tears it down.
    platform::Event* doneEvent = nullptr;
    // TCP only: the IPv4 address (network order) of the phone that asked for the session;
    // the session port takes no other.
    uint32_t phoneIpv4 = 0;
    // TCP only: set by the session while it runs one of the phone's commands (a busy
    // session is not ended for another phone's request).
    std::atomic<bool>* busy = nullptr;
    // Bluetooth only: the ring the session's consumer reads, the event set for it, and the
    // flag by which the session takes the link's data from the dispatcher.
    PhoneMessageRing* ring = nullptr;
    platform::Event* dataEvent = nullptr;
    std::atomic<bool>* takesData = nullptr;
};

class PhoneMessageSinks {
public:
    virtual ~PhoneMessageSinks() = default;

    // Input synthesis.
    virtual void MouseReport(std::span<const uint8_t> payload) {}
    virtual void KeyboardReport(std::span<const uint8_t> payload) {}
    virtual void MediaKeys(std::span<const uint8_t> payload) {}
    virtual void PointerControl(std::span<const uint8_t> payload) {}
    virtual void SendTextInput(std::u16string_view text) {}
    virtual void TypeCharacter(char16_t character) {}

    // Virtual pads. A vJoy report is the 23-byte layout (device, 0, hat, u32 buttons, 8 axes).
    virtual void SendVJoyPadReport(std::span<const uint8_t> report) {}
    virtual void SendXboxPadReport(std::span<const uint8_t> payload) {}
    virtual void ConfigureVJoyDevices(int count) {}
    // source: the sender's address, or null for a message that came over Bluetooth.
    virtual void HandleGamepadSetup(std::span<const uint8_t> payload, const platform::Ipv4Address* source) {}
    virtual void PushDsuPadReport(std::span<const uint8_t> payload) {}

    // Sound: answers (the volume) go back on transport.
    virtual void HandleAudioControl(std::span<const uint8_t> payload, CNetwork& transport) {}

    // Shell and power actions, the process manager, the media projector in LAN mode.
    virtual void ShellAction(uint8_t action) {}
    virtual void StartProcessManager() {}
    virtual void LaunchMediaProjector(std::u16string_view commandLine) {}

    // Phone sessions; false when none was started (the link then releases the transport).
    virtual bool StartTcpSession(const PhoneSessionRequest& request) { return false; }
    virtual bool StartBluetoothSession(const PhoneSessionRequest& request) { return false; }
    // Ends the sessions started above and waits for their threads.
    virtual void EndPhoneSessions() {}
};

}  // namespace vantric::service
