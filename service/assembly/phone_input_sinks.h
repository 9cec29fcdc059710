// The phone messages that reach input synthesis (mouse, keyboard, media keys, pointer
// control, typed text), forwarded to the input service, the sound command, forwarded to the
// sound object, the pad messages, forwarded to the virtual pads, and the phone's file and
// presentation sessions, started on the session host. Until the part exists, such messages
// are dropped.
#pragma once

#include <atomic>
#include <functional>

#include "service/core/phone/phone_message_sinks.h"

namespace vantric::service {

class AudioCapture;
class InputService;
class PhoneSessionHost;
class VirtualPads;

// Sends an answer to a phone: to source from the phone UDP transport, or on the Bluetooth
// link when source is null.
using PhoneAnswer = std::function<void(const platform::Ipv4Address* source, std::span<const uint8_t> answer)>;

class PhoneInputSinks : public PhoneMessageSinks {
public:
    // The input service lives until the process ends once set.
    void SetInput(InputService* input) { input_.store(input); }
    // The same for the sound object.
    void SetAudio(AudioCapture* audio) { audio_.store(audio); }
    // The same for the pads. The answer route is set before the phone link starts.
    void SetPads(VirtualPads* pads) { pads_.store(pads); }
    void SetPhoneAnswer(PhoneAnswer answer) { answer_ = std::move(answer); }
    // The session host lives until the process ends once set.
    void SetSessions(PhoneSessionHost* sessions) { sessions_.store(sessions); }

    void MouseReport(std::span<const uint8_t> payload) override;
    void KeyboardReport(std::span<const uint8_t> payload) override;
    void MediaKeys(std::span<const uint8_t> payload) override;
    void PointerControl(std::span<const uint8_t> payload) override;
    void SendTextInput(std::u16string_view text) override;
    void TypeCharacter(char16_t character) override;

    // The shell actions and the process manager, set before the phone link starts.
    void SetShellAction(std::function<void(uint8_t action)> handle) { shellAction_ = std::move(handle); }
    void SetProcessManagerStart(std::function<void()> start) { startProcessManager_ = std::move(start); }
    void ShellAction(uint8_t action) override {
        if (shellAction_) shellAction_(action);
    }
    void StartProcessManager() override {
        if (startProcessManager_) startProcessManager_();
    }
    void HandleAudioControl(std::span<const uint8_t> payload, CNetwork& transport) override;
    void SendVJoyPadReport(std::span<const uint8_t> report) override;
    void SendXboxPadReport(std::span<const uint8_t> payload) override;
    void ConfigureVJoyDevices(int count) override;
    void HandleGamepadSetup(std::span<const uint8_t> payload, const platform::Ipv4Address* source) override;
    void PushDsuPadReport(std::span<const uint8_t> payload) override;

    bool StartTcpSession(const PhoneSessionRequest& request) override;
    bool StartBluetoothSession(const PhoneSessionRequest& request) override;
    void EndPhoneSessions() override;

private:
    std::atomic<InputService*> input_{nullptr};
    std::function<void(uint8_t)> shellAction_;
    std::function<void()> startProcessManager_;
    std::atomic<AudioCapture*> audio_{nullptr};
    std::atomic<VirtualPads*> pads_{nullptr};
    PhoneAnswer answer_;
    std::atomic<PhoneSessionHost*> sessions_{nullptr};
};

}  // namespace vantric::service
