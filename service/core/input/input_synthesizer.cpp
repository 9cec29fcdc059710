#include "service/core/input/input_synthesizer.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "base/log.h"
#include "base/log_limit.h"
#include "platform/sync/named_thread.h"
#include "service/core/input/scan_codes.h"

namespace vantric::service {
namespace {

using namespace input;
using namespace std::chrono_literals;

struct Button {
    uint8_t reportBit;
    uint32_t down;
    uint32_t up;
};

constexpr Button kLeft{0x01, kMouseEventLeftDown, kMouseEventLeftUp};
constexpr Button kRight{0x02, kMouseEventRightDown, kMouseEventRightUp};
constexpr Button kMiddle{0x04, kMouseEventMiddleDown, kMouseEventMiddleUp};

// Media keys in the order of the MediaKeyFlags bits (byte 0 bit 0 first).
constexpr uint16_t kMediaKeys[16] = {
    kVkVolumeMute,     kVkVolumeUp,    kVkVolumeDown,     kVkMediaPlayPause, kVkMediaStop,   kVkMediaPrevTrack,
    kVkMediaNextTrack, kVkLaunchMail,  kVkLaunchApp1,     kVkBrowserSearch,  kVkBrowserHome, kVkBrowserFavorites,
    kVkBrowserRefresh, kVkBrowserStop, kVkBrowserForward, kVkBrowserBack,
};

void UpdateButton(uint32_t& flags, bool pressed, bool& latch, const Button& button) {
    if (pressed && !latch) {
        latch = true;
        flags = (flags | button.down) & ~button.up;
    } else if (!pressed && latch) {
        latch = false;
        flags = (flags | button.up) & ~button.down;
    } else {
        flags &= ~(button.down | button.up);
    }
}

void SetFlag(uint32_t& flags, uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }

bool Contains(const std::array<uint8_t, kKeyListSize>& list, uint8_t usage) {
    return std::find(list.begin(), list.end(), usage) != list.end();
}

InputRecord KeyRecord(uint8_t usage, uint32_t flags) {
    uint16_t scan = 0;
    if (HidUsageToScanCode(usage, scan)) flags |= kKeyEventExtendedKey;
    return MakeKeyboardInput(0, scan, flags);
}

}  // namespace

InputSynthesizer::InputSynthesizer(InputRecordSink sink) : sink_(std::move(sink)) { ResetRecords(); }

InputSynthesizer::~InputSynthesizer() {
    {
        std::lock_guard lock(releaseLock_);
        stopping_ = true;
        releaseChanged_.notify_all();
    }
    if (releaseThread_.joinable()) releaseThread_.join();
}

bool InputSynthesizer::RoomForRelease() {
    std::lock_guard lock(releaseLock_);
    if (releases_.size() < kMaxPendingKeyReleases) return true;
    VLOG_WARN_LIMITED("input", "%zu media keys wait for their release; a press was dropped", releases_.size());
    return false;
}

void InputSynthesizer::ReleaseLater(const InputRecord& release, std::chrono::milliseconds pause) {
    {
        std::lock_guard lock(releaseLock_);
        if (!stopping_ && !releaseThread_.joinable())
            releaseThread_ = platform::StartThread("key release", [this] { ReleaseThread(); });
        if (!stopping_ && releaseThread_.joinable()) {
            releases_.push_back(PendingRelease{std::chrono::steady_clock::now() + pause, release});
            releaseChanged_.notify_all();
            return;
        }
    }
    sink_(release);  // no thread to wait for the pause: the key goes up at once
}

void InputSynthesizer::ReleaseThread() {
    std::unique_lock lock(releaseLock_);
    for (;;) {
        if (releases_.empty()) {
            if (stopping_) return;
            releaseChanged_.wait(lock);
            continue;
        }
        // Once stopping, what is still due is released at once: no key stays down.
        if (!stopping_ && std::chrono::steady_clock::now() < releases_.front().due) {
            releaseChanged_.wait_until(lock, releases_.front().due);
            continue;
        }
        const InputRecord release = releases_.front().record;
        releases_.pop_front();
        lock.unlock();
        sink_(release);
        lock.lock();
    }
}

void InputSynthesizer::ResetRecords() {
    std::lock_guard guard(lock_);
    mouse_ = MakeMouseInput({});
    absolutePointer_ = MakeMouseInput({});
    keyboard_ = MakeKeyboardInput(0, 0, 0);
}

void InputSynthesizer::SynthesizeInput(ReportKind kind, std::span<const uint8_t> report) {
    switch (kind) {
        case ReportKind::Mouse:
            if (report.size() >= kMouseReportSize) MouseReport(report);
            break;
        case ReportKind::Keyboard:
            if (report.size() >= kKeyboardReportSize) KeyboardReport(report);
            break;
        case ReportKind::MediaKeys:
            if (report.size() >= kMediaKeyFlagsSize) MediaKeys(report);
            break;
    }
}

void InputSynthesizer::MouseReport(std::span<const uint8_t> report) {
    std::lock_guard guard(lock_);
    MouseInput& mouse = mouse_.mouse;
    const uint8_t buttons = report[0];
    UpdateButton(mouse.flags, buttons & kLeft.reportBit, leftDown_, kLeft);
    UpdateButton(mouse.flags, buttons & kRight.reportBit, rightDown_, kRight);
    UpdateButton(mouse.flags, buttons & kMiddle.reportBit, middleDown_, kMiddle);
    mouse.dx = static_cast<int8_t>(report[1]);
    mouse.dy = static_cast<int8_t>(report[2]);
    SetFlag(mouse.flags, kMouseEventMove, mouse.dx != 0 || mouse.dy != 0);
    const int32_t steps = static_cast<int8_t>(report[3]);
    mouse.mouseData = static_cast<uint32_t>(steps * kReportWheelStep);
    SetFlag(mouse.flags, kMouseEventWheel, steps != 0);
    sink_(mouse_);
}

void InputSynthesizer::KeyboardReport(std::span<const uint8_t> report) {
    std::lock_guard guard(lock_);
    std::array<uint8_t, kKeyListSize> current{};
    size_t count = 0;
    for (int bit = 7; bit >= 0; --bit)
        if (report[0] & (1u << bit)) current[count++] = static_cast<uint8_t>(224 + bit);
    for (size_t i = 2; i < kKeyboardReportSize; ++i)
        if (report[i] != 0) current[count++] = report[i];

    for (uint8_t usage : previousKeys_) {
        if (usage == 0 || Contains(current, usage)) continue;
        keyboard_ = KeyRecord(usage, kKeyEventScanCode | kKeyEventKeyUp);
        sink_(keyboard_);
    }
    for (size_t i = 0; i < count; ++i) {
        if (Contains(previousKeys_, current[i])) continue;
        keyboard_ = KeyRecord(current[i], kKeyEventScanCode);
        sink_(keyboard_);
    }
    previousKeys_ = current;
}

void InputSynthesizer::MediaKeys(std::span<const uint8_t> flags) {
    std::optional<uint16_t> key;
    for (int bit = 0; bit < 16 && !key; ++bit)
        if (flags[bit / 8] & (1u << (bit % 8))) key = kMediaKeys[bit];
    if (!key) return;
    if (!RoomForRelease()) return;
    // Media keys go in records of their own, outside the shared keyboard record.
    if (*key == kVkVolumeMute || *key == kVkVolumeUp || *key == kVkVolumeDown) {
        sink_(MakeKeyboardInput(*key, 0, 0));
        ReleaseLater(MakeKeyboardInput(*key, 0, kKeyEventKeyUp), 33ms);
        return;
    }
    const uint16_t scan = VirtualKeyToScanCode(*key);
    sink_(MakeKeyboardInput(0, scan, kKeyEventScanCode | kKeyEventExtendedKey));
    ReleaseLater(MakeKeyboardInput(0, scan, kKeyEventScanCode | kKeyEventExtendedKey | kKeyEventKeyUp), 40ms);
}

void InputSynthesizer::SendKeyScanCode(uint8_t scanCode, uint8_t flags) {
    std::lock_guard guard(lock_);
    uint32_t recordFlags = kKeyEventScanCode;
    if (flags & 0x01) recordFlags |= kKeyEventExtendedKey;
    if (!(flags & 0x02)) recordFlags |= kKeyEventKeyUp;
    keyboard_ = MakeKeyboardInput(0, scanCode, recordFlags);
    sink_(keyboard_);
}

void InputSynthesizer::PointerAbsolute(uint8_t buttonMode, uint16_t x, uint16_t y) {
    std::lock_guard guard(lock_);
    MouseInput& mouse = absolutePointer_.mouse;
    mouse.flags |= kMouseEventAbsolute;
    const Button* held = buttonMode == 1 ? &kLeft : buttonMode == 2 ? &kMiddle : buttonMode == 3 ? &kRight : nullptr;
    for (const Button* button : {&kLeft, &kRight, &kMiddle}) {
        if (button == held)
            mouse.flags = (mouse.flags | button->down) & ~button->up;
        else if (mouse.flags & button->down)
            mouse.flags = (mouse.flags | button->up) & ~button->down;
        else
            mouse.flags &= ~(button->down | button->up);
    }
    mouse.dx = x;
    mouse.dy = y;
    SetFlag(mouse.flags, kMouseEventMove, x != 0 || y != 0);
    mouse.flags &= ~kMouseEventWheel;
    mouse.mouseData = 0;
    sink_(absolutePointer_);
}

void InputSynthesizer::PointerWheel(int8_t steps, bool horizontal) {
    MouseInput mouse;
    mouse.flags = horizontal ? kMouseEventHWheel : kMouseEventWheel;
    mouse.mouseData = static_cast<uint32_t>(steps * (horizontal ? kPointerHWheelStep : kPointerWheelStep));
    sink_(MakeMouseInput(mouse));
}

void InputSynthesizer::TypeCharacter(char16_t character, bool capsLockOn) {
    const std::optional<CharacterKey> key = CharacterToKey(character, capsLockOn);
    if (!key) return;
    const uint16_t shiftScan = VirtualKeyToScanCode(kVkShift);
    const uint16_t scan = VirtualKeyToScanCode(key->virtualKey);
    if (key->shift) sink_(MakeKeyboardInput(0, shiftScan, kKeyEventScanCode));
    sink_(MakeKeyboardInput(0, scan, kKeyEventScanCode));
    std::this_thread::sleep_for(40ms);
    sink_(MakeKeyboardInput(0, scan, kKeyEventScanCode | kKeyEventKeyUp));
    if (key->shift) sink_(MakeKeyboardInput(0, shiftScan, kKeyEventScanCode | kKeyEventKeyUp));
}

}  // namespace vantric::service
