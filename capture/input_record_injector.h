// Carries out Win32 INPUT records (the SendInput of the capture helper) through the X
// input injector: keyboard records by scan code, virtual key or Unicode character; mouse
// records with relative or absolute motion, buttons and wheels.
#pragma once

#include <cstdint>
#include <mutex>

#include "common/input/input_record.h"
#include "platform/x11/input_injector.h"

namespace vantric::capture {

// Threads: Inject may be called from any pipe thread; records are carried out one at a
// time, in the order they arrive.
class InputRecordInjector {
public:
    // `injector` must outlive this object.
    explicit InputRecordInjector(platform::x11::InputInjector& injector);

    // One record. Hardware records (type 2) have no X counterpart and are dropped.
    void Inject(const input::InputRecord& record);

private:
    void InjectKeyboard(const input::KeyboardInput& key);
    void InjectMouse(const input::MouseInput& mouse);
    void Wheel(int32_t& accumulator, int32_t amount, unsigned positiveButton, unsigned negativeButton);

    platform::x11::InputInjector& injector_;
    std::mutex mutex_;
    // Wheel amounts below one notch (120) wait here for the next record.
    int32_t verticalWheel_ = 0;
    int32_t horizontalWheel_ = 0;
    // A high surrogate waiting for its low half, per direction.
    char16_t pendingHighDown_ = 0;
    char16_t pendingHighUp_ = 0;
};

}  // namespace vantric::capture
