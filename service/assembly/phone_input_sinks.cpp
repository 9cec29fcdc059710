/*
 * Forwards phone messages to the input service, sound object, virtual pads and session host,
 * whichever have been set. Each pointer is loaded atomically per message, so a part set later on
 * another thread is seen at the next message. A message whose part is still null is dropped with a
 * debug log and gets no answer. Pad-setup answers go back through the answer route chosen by
 * source address, and the sound command's volume answer goes back on the transport the command
 * came on.
 */
#include "service/assembly/phone_input_sinks.h"

#include "base/log.h"
#include "service/core/audio/audio_capture.h"
#include "service/core/input/input_service.h"
#include "service/core/pads/virtual_pads.h"
#include "service/core/phone/network.h"
#include "service/core/sessions/phone_session_host.h"

namespace vantric::service {
namespace {

// Loads the input service once per message; null means the message is dropped and only logged.
InputService* Target(const std::atomic<InputService*>& input) {
    InputService* service = input.load();
    if (!service) VLOG_DEBUG("assembly", "phone input before the input service exists; dropped");
    return service;
}

// The pads counterpart of Target, with its own log line.
VirtualPads* PadsOrDrop(const std::atomic<VirtualPads*>& pads) {
    VirtualPads* p = pads.load();
    if (!p) VLOG_DEBUG("assembly", "phone pad message before the pads exist; dropped");
    return p;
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
        // A negative Send result is the only failure checked, and the answer's size is narrowed to
        // 32 bits for the transport.
        if (transport.Send(answer.data(), static_cast<uint32_t>(answer.size())) < 0)
            VLOG_WARN("assembly", "the volume was not sent to the phone");
    });
}

void PhoneInputSinks::SendVJoyPadReport(std::span<const uint8_t> report) {
    if (VirtualPads* pads = PadsOrDrop(pads_)) pads->vjoy().SendVJoyPadReport(report);
}

void PhoneInputSinks::SendXboxPadReport(std::span<const uint8_t> payload) {
    if (VirtualPads* pads = PadsOrDrop(pads_)) pads->xbox().SendXboxPadReport(payload);
}

void PhoneInputSinks::ConfigureVJoyDevices(int count) {
    if (VirtualPads* pads = PadsOrDrop(pads_)) pads->vjoy().ConfigureVJoyDevices(count);
}

void PhoneInputSinks::HandleGamepadSetup(std::span<const uint8_t> payload, const platform::Ipv4Address* source) {
    VirtualPads* pads = PadsOrDrop(pads_);
    if (!pads) return;
    const std::optional<std::vector<uint8_t>> answer = pads->HandleGamepadSetup(payload);
    // If the pads give no answer, or no answer route is set, nothing is sent; a null source is
    // handed to the route as is.
    if (answer && answer_) answer_(source, *answer);
}

void PhoneInputSinks::PushDsuPadReport(std::span<const uint8_t> payload) {
    if (VirtualPads* pads = PadsOrDrop(pads_)) pads->dsu().PushPadReport(payload);
}

void PhoneInputSinks::TypeCharacter(char16_t character) {
    if (InputService* input = Target(input_)) input->TypeCharacter(character);
}

bool PhoneInputSinks::StartTcpSession(const PhoneSessionRequest& request) {
    PhoneSessionHost* sessions = sessions_.load();
    // False both when no session host is set and when the host turns the request down.
    return sessions && sessions->StartTcpSession(request);
}

bool PhoneInputSinks::StartBluetoothSession(const PhoneSessionRequest& request) {
    PhoneSessionHost* sessions = sessions_.load();
    return sessions && sessions->StartBluetoothSession(request);
}

void PhoneInputSinks::EndPhoneSessions() {
    // Without a session host there is nothing to end.
    if (PhoneSessionHost* sessions = sessions_.load()) sessions->EndPhoneSessions();
}

}  // namespace vantric::service
