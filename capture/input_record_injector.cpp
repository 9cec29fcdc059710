/*
 * Turns Win32-style INPUT records into calls on the X input injector, one record at a time under a
 * single mutex. Inject chooses the keyboard or mouse path by record type. The keyboard path joins
 * Unicode surrogate pairs that arrive in separate records. The mouse path applies motion, then
 * buttons, then wheels, and carries wheel amounts smaller than a notch over to later records. The
 * pending surrogates and wheel accumulators are shared state guarded by that mutex.
 */
#include "capture/input_record_injector.h"

#include "base/log.h"

namespace vantric::capture {

InputRecordInjector::InputRecordInjector(platform::x11::InputInjector& injector) : injector_(injector) {}

void InputRecordInjector::Inject(const input::InputRecord& record) {
    std::lock_guard lock(mutex_);
    switch (record.type) {
        case input::kInputKeyboard: InjectKeyboard(record.keyboard); break;
        case input::kInputMouse: InjectMouse(record.mouse); break;
        default: VLOG_DEBUG("input", "dropping an input record of type %u", record.type); break;
    }
}

void InputRecordInjector::InjectKeyboard(const input::KeyboardInput& key) {
    const bool down = (key.flags & input::kKeyEventKeyUp) == 0;
    if (key.flags & input::kKeyEventUnicode) {
        const char16_t unit = key.scanCode;
        // Key-down and key-up events keep separate pending high surrogates, so the down halves and
        // the up halves of a pair are matched independently.
        char16_t& pendingHigh = down ? pendingHighDown_ : pendingHighUp_;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            pendingHigh = unit;
            return;
        }
        char32_t character = unit;
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            // A low surrogate with no high surrogate waiting is dropped without any call.
            if (pendingHigh == 0) return;
            // Example: high 0xD83D then low 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            character = 0x10000 + ((static_cast<char32_t>(pendingHigh) - 0xD800) << 10) + (unit - 0xDC00);
        }
        pendingHigh = 0;
        injector_.Character(character, down);
        return;
    }
    if (key.flags & input::kKeyEventScanCode) {
        injector_.ScanCodeKey(key.scanCode, (key.flags & input::kKeyEventExtendedKey) != 0, down);
    } else {
        injector_.VirtualKey(key.virtualKey, down);
    }
}

void InputRecordInjector::Wheel(int32_t& accumulator, int32_t amount, unsigned positiveButton,
                                unsigned negativeButton) {
    // Example: two records of 60 add up to 120 and send one click of positiveButton; -250 sends
    // two clicks of negativeButton and leaves -10 for later.
    accumulator += amount;
    while (accumulator >= input::kWheelDelta) {
        injector_.Button(positiveButton, true);
        injector_.Button(positiveButton, false);
        accumulator -= input::kWheelDelta;
    }
    while (accumulator <= -input::kWheelDelta) {
        injector_.Button(negativeButton, true);
        injector_.Button(negativeButton, false);
        accumulator += input::kWheelDelta;
    }
}

void InputRecordInjector::InjectMouse(const input::MouseInput& mouse) {
    const uint32_t flags = mouse.flags;
    if (flags & input::kMouseEventMove) {
        if (flags & input::kMouseEventAbsolute) {
            injector_.MoveAbsolute(mouse.dx, mouse.dy, (flags & input::kMouseEventVirtualDesk) != 0);
        } else if (mouse.dx != 0 || mouse.dy != 0) {
            injector_.MoveBy(mouse.dx, mouse.dy);
        }
    }
    struct ButtonFlags {
        uint32_t downFlag;
        uint32_t upFlag;
        unsigned button;
    };
    static constexpr ButtonFlags kButtons[] = {
        {input::kMouseEventLeftDown, input::kMouseEventLeftUp, 1},
        {input::kMouseEventRightDown, input::kMouseEventRightUp, 3},
        {input::kMouseEventMiddleDown, input::kMouseEventMiddleUp, 2},
    };
    for (const auto& b : kButtons) {
        if (flags & b.downFlag) injector_.Button(b.button, true);
        if (flags & b.upFlag) injector_.Button(b.button, false);
    }
    // Bits 1 and 2 of mouseData select X buttons 8 and 9; when a record sets both XDown and XUp,
    // it is treated as a press.
    if (flags & (input::kMouseEventXDown | input::kMouseEventXUp)) {
        const bool down = (flags & input::kMouseEventXDown) != 0;
        if (mouse.mouseData & 1) injector_.Button(8, down);
        if (mouse.mouseData & 2) injector_.Button(9, down);
    }
    // The same mouseData is read as a signed wheel amount; the horizontal wheel maps positive to
    // button 7 and negative to button 6.
    const int32_t amount = static_cast<int32_t>(mouse.mouseData);
    if (flags & input::kMouseEventWheel) Wheel(verticalWheel_, amount, 4, 5);
    if (flags & input::kMouseEventHWheel) Wheel(horizontalWheel_, amount, 7, 6);
}

}  // namespace vantric::capture
