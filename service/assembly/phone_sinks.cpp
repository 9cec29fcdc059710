/*
 * Routes phone messages for input, sound and sessions through atomic pointers, dropping them while
 * the part is unset. Pad messages and shell actions go straight to references fixed at
 * construction, so they are never dropped here. It also trims the phone's projector command line
 * into the mode word for the launch callback.
 */
#include "service/assembly/phone_sinks.h"

#include "base/log.h"
#include "base/utf16.h"
#include "service/core/audio/audio_capture.h"
#include "service/core/input/input_service.h"
#include "service/core/phone/network.h"
#include "service/core/sessions/phone_session_host.h"

namespace vantric::service {
namespace {

// Loads the input service once per message; when it is null the message is dropped with a debug
// log.
InputService* Target(const std::atomic<InputService*>& input) {
    InputService* service = input.load();
    if (!service) VLOG_DEBUG("assembly", "phone input before the input service exists; dropped");
    return service;
}

}  // namespace

void PhoneSinks::MouseReport(std::span<const uint8_t> payload) {
    if (InputService* input = Target(input_)) input->SynthesizeInput(ReportKind::Mouse, payload);
}

void PhoneSinks::KeyboardReport(std::span<const uint8_t> payload) {
    if (InputService* input = Target(input_)) input->SynthesizeInput(ReportKind::Keyboard, payload);
}

void PhoneSinks::MediaKeys(std::span<const uint8_t> payload) {
    if (InputService* input = Target(input_)) input->SynthesizeInput(ReportKind::MediaKeys, payload);
}

void PhoneSinks::PointerControl(std::span<const uint8_t> payload) {
    if (InputService* input = Target(input_)) input->HandlePointerControl(payload);
}

void PhoneSinks::SendTextInput(std::u16string_view text) {
    if (InputService* input = Target(input_)) input->SendTextInput(text);
}

void PhoneSinks::HandleAudioControl(std::span<const uint8_t> payload, CNetwork& transport) {
    AudioCapture* audio = audio_.load();
    if (!audio) {
        VLOG_DEBUG("assembly", "phone sound command before the sound object exists; dropped");
        return;
    }
    // The answer (the volume) goes back bare, without a type byte.
    audio->HandleAudioControl(payload, [&transport](std::span<const uint8_t> answer) {
        // Only a negative Send result is logged; the answer from the sound object is sent as
        // given.
        if (transport.Send(answer.data(), static_cast<uint32_t>(answer.size())) < 0)
            VLOG_WARN("assembly", "the volume was not sent to the phone");
    });
}

// Pad messages go to the pad control reference with no null check, unlike the atomic parts.
void PhoneSinks::SendVJoyPadReport(std::span<const uint8_t> report) { pads_.PhoneVJoyPadReport(report); }

void PhoneSinks::SendXboxPadReport(std::span<const uint8_t> payload) { pads_.PhoneXboxPadReport(payload); }

void PhoneSinks::ConfigureVJoyDevices(int count) { pads_.ConfigureVJoyDevices(count); }

void PhoneSinks::HandleGamepadSetup(std::span<const uint8_t> payload, const platform::Ipv4Address* source) {
    pads_.PhoneGamepadSetup(payload, source);
}

void PhoneSinks::PushDsuPadReport(std::span<const uint8_t> payload) { pads_.PhoneDsuPadReport(payload); }

// Shell actions likewise go straight to the shell target.
void PhoneSinks::ShellAction(uint8_t action) { shell_.HandleShellAction(action); }

// A quoted text of five units, "abc" with its quotes, becomes abc. A single quote of size 1, or
// text quoted at only one end, is passed unchanged, and a pair of quotes alone becomes empty.
void PhoneSinks::LaunchMediaProjector(std::u16string_view commandLine) {
    // The command line is one word in double quotes; the program gets the word.
    if (commandLine.size() >= 2 && commandLine.front() == u'"' && commandLine.back() == u'"')
        commandLine = commandLine.substr(1, commandLine.size() - 2);
    // Trimmed or not, the text is converted to UTF-8, and it is dropped silently when no launch
    // callback is set.
    if (launchProjector_) launchProjector_(Utf16ToUtf8(commandLine));
}

void PhoneSinks::TypeCharacter(char16_t character) {
    if (InputService* input = Target(input_)) input->TypeCharacter(character);
}

bool PhoneSinks::StartTcpSession(const PhoneSessionRequest& request) {
    PhoneSessionHost* sessions = sessions_.load();
    // False both without a session host and when the host refuses the request.
    return sessions && sessions->StartTcpSession(request);
}

bool PhoneSinks::StartBluetoothSession(const PhoneSessionRequest& request) {
    PhoneSessionHost* sessions = sessions_.load();
    return sessions && sessions->StartBluetoothSession(request);
}

void PhoneSinks::EndPhoneSessions() {
    if (PhoneSessionHost* sessions = sessions_.load()) sessions->EndPhoneSessions();
}

}  // namespace vantric::service
