// Phone message sinks for the fuzz targets: they read every byte they are given, so a span
// that reaches past its message is caught by the address sanitizer.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "service/core/phone/phone_message_sinks.h"

namespace vantric::service {

class TouchingSinks : public PhoneMessageSinks {
public:
    void KeyboardReport(std::span<const uint8_t> p) override { Touch(p); }
    void MouseReport(std::span<const uint8_t> p) override { Touch(p); }
    void MediaKeys(std::span<const uint8_t> p) override { Touch(p); }
    void PointerControl(std::span<const uint8_t> p) override { Touch(p); }
    void SendVJoyPadReport(std::span<const uint8_t> p) override { Touch(p); }
    void SendXboxPadReport(std::span<const uint8_t> p) override { Touch(p); }
    void PushDsuPadReport(std::span<const uint8_t> p) override { Touch(p); }
    void HandleGamepadSetup(std::span<const uint8_t> p, const platform::Ipv4Address*) override { Touch(p); }
    void HandleAudioControl(std::span<const uint8_t> p, CNetwork&) override { Touch(p); }
    void SendTextInput(std::u16string_view text) override { Touch(text); }
    void LaunchMediaProjector(std::u16string_view commandLine) override { Touch(commandLine); }
    unsigned sum = 0;

private:
    void Touch(std::span<const uint8_t> p) {
        for (uint8_t b : p) sum += b;
    }
    void Touch(std::u16string_view text) {
        for (char16_t c : text) sum += c;
    }
};

}  // namespace vantric::service
