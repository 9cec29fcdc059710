// Turns HID-style reports, scan codes, characters and pointer messages into INPUT records.
// One instance is shared by every source of input (phones, peers, phone sessions); its
// records, key lists and button latches are guarded by one lock, so two sources at once
// interleave on one virtual keyboard and mouse without tearing its state.
//
// Threads: the "key release" thread, started with the first media key, sends each media
// key's release once its pause is over, so that no caller waits for it; it ends with the
// object, sending the releases still due at once.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>

#include "common/input/input_record.h"

namespace vantric::service {

using InputRecordSink = std::function<void(const input::InputRecord&)>;

enum class ReportKind : int { Mouse = 1, Keyboard = 2, MediaKeys = 3 };

inline constexpr size_t kMouseReportSize = 4;
inline constexpr size_t kKeyboardReportSize = 8;
inline constexpr size_t kMediaKeyFlagsSize = 2;
inline constexpr size_t kKeyListSize = 14;
// Media keys pressed whose release is still due: more presses meanwhile are dropped.
inline constexpr size_t kMaxPendingKeyReleases = 32;

// Mouse data of one wheel step of a mouse report and of the phone's pointer wheels: a whole
// notch, since the desktop scrolls by whole clicks only, so that every step scrolls once.
inline constexpr int32_t kReportWheelStep = input::kWheelDelta;
inline constexpr int32_t kPointerHWheelStep = input::kWheelDelta;
inline constexpr int32_t kPointerWheelStep = input::kWheelDelta;

class InputSynthesizer {
public:
    explicit InputSynthesizer(InputRecordSink sink);
    ~InputSynthesizer();
    InputSynthesizer(const InputSynthesizer&) = delete;
    InputSynthesizer& operator=(const InputSynthesizer&) = delete;

    // Zeroes the mouse and keyboard records (the key list and latches stay).
    void ResetRecords();

    // kind 1 MouseReport, 2 KeyboardReport, 3 MediaKeyFlags. A report shorter than its
    // layout is dropped. A media key is pressed at once and released by the key release
    // thread after its key-down pause; the caller does not wait for it.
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
    // False (logged) when kMaxPendingKeyReleases releases are due already.
    bool RoomForRelease();
    // Queues a media key's release for after pause.
    void ReleaseLater(const input::InputRecord& release, std::chrono::milliseconds pause);
    void ReleaseThread();

    const InputRecordSink sink_;
    std::mutex lock_;
    input::InputRecord mouse_;
    input::InputRecord absolutePointer_;
    input::InputRecord keyboard_;
    std::array<uint8_t, kKeyListSize> previousKeys_{};
    bool leftDown_ = false;
    bool rightDown_ = false;
    bool middleDown_ = false;

    struct PendingRelease {
        std::chrono::steady_clock::time_point due;
        input::InputRecord record;
    };
    std::mutex releaseLock_;
    std::condition_variable releaseChanged_;
    std::deque<PendingRelease> releases_;  // in order of their presses; none goes before its due time
    bool stopping_ = false;
    std::thread releaseThread_;
};

}  // namespace vantric::service
