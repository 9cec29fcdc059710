// Turns HID-style reports, scan codes, characters and pointer messages into INPUT records.
// One instance is shared by every source of input (phones, peers, phone sessions); its
// records, key lists and button latches are guarded by one lock, so two sources at once
// interleave on one virtual keyboard and mouse without tearing its state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

#include "common/input/input_record.h"

namespace vantric::service {

using InputRecordSink = std::function<void(const input::InputRecord&)>;

enum class ReportKind : int { Mouse = 1, Keyboard = 2, MediaKeys = 3 };

inline constexpr size_t kMouseReportSize = 4;
inline constexpr size_t kKeyboardReportSize = 8;
inline constexpr size_t kMediaKeyFlagsSize = 2;
inline constexpr size_t kKeyListSize = 14;

// Mouse data of one wheel step of a mouse report and of the phone's pointer wheels: a whole
// notch, since the desktop scrolls by whole clicks only, so that every step scrolls once.
inline constexpr int32_t kReportWheelStep = input::kWheelDelta;
inline constexpr int32_t kPointerHWheelStep = input::kWheelDelta;
inline constexpr int32_t kPointerWheelStep = input::kWheelDelta;

class InputSynthesizer {
public:
    explicit InputSynthesizer(InputRecordSink sink);

    // Zeroes the mouse and keyboard records (the key list and latches stay).
    void ResetRecords();

    // kind 1 MouseReport, 2 KeyboardReport, 3 MediaKeyFlags. A report shorter than its
    // layout is dropped. Media keys block for their key-down pause.
    void SynthesizeInput(ReportKind kind, std::span<const uint8_t> report);

    // One keyboard record: flags bit 1 key down, bit 0 extended key.
    void SendKeyScanCode(uint8_t scanCode, uint8_t flags);

    // Absolute pointer over the primary monitor (0-65535). Button mode 1 holds the left,
    // 2 the middle and 3 the right button; other modes release whatever was down.
    void PointerAbsolute(uint8_t buttonMode, uint16_t x, uint16_t y);
    // Wheel records of the pointer-control messages.
    void PointerWheel(int8_t steps, bool horizontal);

    // Types one character on the US layout (33 to 126; others are ignored) with Shift as
    // needed; blocks for the 40 ms key-down pause.
    void TypeCharacter(char16_t character, bool capsLockOn);

private:
    void MouseReport(std::span<const uint8_t> report);
    void KeyboardReport(std::span<const uint8_t> report);
    void MediaKeys(std::span<const uint8_t> flags);
    void SendKey(uint16_t virtualKey, uint16_t scanCode, uint32_t flags);

    const InputRecordSink sink_;
    std::mutex lock_;
    input::InputRecord mouse_;
    input::InputRecord absolutePointer_;
    input::InputRecord keyboard_;
    std::array<uint8_t, kKeyListSize> previousKeys_{};
    bool leftDown_ = false;
    bool rightDown_ = false;
    bool middleDown_ = false;
};

}  // namespace vantric::service
