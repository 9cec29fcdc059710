// The phone messages that reach input synthesis (mouse, keyboard, media keys, pointer
// control, typed text), forwarded to the input service. Until the input service exists,
// such messages are dropped.
#pragma once

#include <atomic>

#include "service/core/phone/phone_message_sinks.h"

namespace vantric::service {

class InputService;

class PhoneInputSinks : public PhoneMessageSinks {
public:
    // The input service lives until the process ends once set.
    void SetInput(InputService* input) { input_.store(input); }

    void MouseReport(std::span<const uint8_t> payload) override;
    void KeyboardReport(std::span<const uint8_t> payload) override;
    void MediaKeys(std::span<const uint8_t> payload) override;
    void PointerControl(std::span<const uint8_t> payload) override;
    void SendTextInput(std::u16string_view text) override;

private:
    std::atomic<InputService*> input_{nullptr};
};

}  // namespace vantric::service
