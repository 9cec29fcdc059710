#include "service/assembly/phone_input_sinks.h"

#include "base/log.h"
#include "service/core/audio/audio_capture.h"
#include "service/core/input/input_service.h"
#include "service/core/phone/network.h"

namespace vantric::service {
namespace {

InputService* Target(const std::atomic<InputService*>& input) {
    InputService* service = input.load();
    if (!service) VLOG_DEBUG("assembly", "phone input before the input service exists; dropped");
    return service;
}

}  // namespace

void PhoneInputSinks::MouseReport(std::span<const uint8_t> payload) {
    if (InputService* input = Target(input_)) input->SynthesizeInput(ReportKind::Mouse, payload);
}

void PhoneInputSinks::KeyboardReport(std::span<const uint8_t> payload) {
    if (InputService* input = Target(input_)) input->SynthesizeInput(ReportKind::Keyboard, payload);
}

void PhoneInputSinks::MediaKeys(std::span<const uint8_t> payload) {
    if (InputService* input = Target(input_)) input->SynthesizeInput(ReportKind::MediaKeys, payload);
}

void PhoneInputSinks::PointerControl(std::span<const uint8_t> payload) {
    if (InputService* input = Target(input_)) input->HandlePointerControl(payload);
}

void PhoneInputSinks::SendTextInput(std::u16string_view text) {
    if (InputService* input = Target(input_)) input->SendTextInput(text);
}

void PhoneInputSinks::HandleAudioControl(std::span<const uint8_t> payload, CNetwork& transport) {
    AudioCapture* audio = audio_.load();
    if (!audio) {
        VLOG_DEBUG("assembly", "phone sound command before the sound object exists; dropped");
        return;
    }
    // The answer (the volume) goes back bare, without a type byte.
    audio->HandleAudioControl(payload, [&transport](std::span<const uint8_t> answer) {
        if (transport.Send(answer.data(), static_cast<uint32_t>(answer.size())) < 0)
            VLOG_WARN("assembly", "the volume was not sent to the phone");
    });
}

}  // namespace vantric::service
