// The phone messages that reach input synthesis (mouse, keyboard, media keys, pointer
// control, typed text), forwarded to the input service, and the sound command, forwarded to
// the sound object. Until the part exists, such messages are dropped.
#pragma once

#include <atomic>

#include "service/core/phone/phone_message_sinks.h"

namespace vantric::service {

class AudioCapture;
class InputService;

class PhoneInputSinks : public PhoneMessageSinks {
public:
    // The input service lives until the process ends once set.
    void SetInput(InputService* input) { input_.store(input); }
    // The same for the sound object.
    void SetAudio(AudioCapture* audio) { audio_.store(audio); }

    void MouseReport(std::span<const uint8_t> payload) override;
    void KeyboardReport(std::span<const uint8_t> payload) override;
    void MediaKeys(std::span<const uint8_t> payload) override;
    void PointerControl(std::span<const uint8_t> payload) override;
    void SendTextInput(std::u16string_view text) override;
    void HandleAudioControl(std::span<const uint8_t> payload, CNetwork& transport) override;

private:
    std::atomic<InputService*> input_{nullptr};
    std::atomic<AudioCapture*> audio_{nullptr};
};

}  // namespace vantric::service
