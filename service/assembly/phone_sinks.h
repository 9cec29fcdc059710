// The phone messages routed to the parts that handle them: input synthesis (mouse, keyboard,
// media keys, pointer control, typed text) to the input service, the sound command to the
// sound object, pad messages to the virtual pads, shell actions to the shell actions, and the
// phone's file and presentation sessions to the session host. Until the input service, the
// sound object or the session host exists, their messages are dropped.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "service/core/input/pad_control.h"
#include "service/core/input/shell_action_target.h"
#include "service/core/phone/phone_message_sinks.h"

namespace vantric::service {

class AudioCapture;
class InputService;
class PhoneSessionHost;

class PhoneSinks : public PhoneMessageSinks {
public:
    // Both live until the process ends.
    PhoneSinks(PadControl& pads, ShellActionTarget& shell) : pads_(pads), shell_(shell) {}

    // The input service lives until the process ends once set.
    void SetInput(InputService* input) { input_.store(input); }
    // The same for the sound object.
    void SetAudio(AudioCapture* audio) { audio_.store(audio); }
    // The session host lives until the process ends once set.
    void SetSessions(PhoneSessionHost* sessions) { sessions_.store(sessions); }

    void MouseReport(std::span<const uint8_t> payload) override;
    void KeyboardReport(std::span<const uint8_t> payload) override;
    void MediaKeys(std::span<const uint8_t> payload) override;
    void PointerControl(std::span<const uint8_t> payload) override;
    void SendTextInput(std::u16string_view text) override;
    void TypeCharacter(char16_t character) override;

    // The process manager's start, set before the phone link starts.
    void SetProcessManagerStart(std::function<void()> start) { startProcessManager_ = std::move(start); }
    void StartProcessManager() override {
        if (startProcessManager_) startProcessManager_();
    }
    // Starts QuorelPlayer in LAN mode with the given mode word, set before the phone link starts.
    void SetProjectorLaunch(std::function<void(const std::string& mode)> launch) {
        launchProjector_ = std::move(launch);
    }
    void LaunchMediaProjector(std::u16string_view commandLine) override;
    void HandleAudioControl(std::span<const uint8_t> payload, CNetwork& transport) override;

    void SendVJoyPadReport(std::span<const uint8_t> report) override;
    void SendXboxPadReport(std::span<const uint8_t> payload) override;
    void ConfigureVJoyDevices(int count) override;
    void HandleGamepadSetup(std::span<const uint8_t> payload, const platform::Ipv4Address* source) override;
    void PushDsuPadReport(std::span<const uint8_t> payload) override;

    void ShellAction(uint8_t action) override;

    bool StartTcpSession(const PhoneSessionRequest& request) override;
    bool StartBluetoothSession(const PhoneSessionRequest& request) override;
    void EndPhoneSessions() override;

private:
    std::atomic<InputService*> input_{nullptr};
    std::function<void()> startProcessManager_;
    std::function<void(const std::string& mode)> launchProjector_;
    std::atomic<AudioCapture*> audio_{nullptr};
    std::atomic<PhoneSessionHost*> sessions_{nullptr};
    PadControl& pads_;
    ShellActionTarget& shell_;
};

}  // namespace vantric::service
