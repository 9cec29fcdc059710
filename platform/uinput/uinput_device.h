// A virtual input device through /dev/uinput: a direct multitouch screen or a pen tablet
// whose axes cover a rectangle of the virtual screen.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/uinput/input_event_encoder.h"

namespace vantric::platform {

struct AxisRange {
    int32_t min = 0;
    int32_t max = 0;
};

class UinputDevice {
public:
    ~UinputDevice();
    UinputDevice(const UinputDevice&) = delete;
    UinputDevice& operator=(const UinputDevice&) = delete;

    // Null with a reason in `error` when /dev/uinput cannot be opened or the device not made.
    static std::unique_ptr<UinputDevice> CreateTouchscreen(const std::string& name, AxisRange x, AxisRange y, int slots,
                                                           std::string& error);
    static std::unique_ptr<UinputDevice> CreatePen(const std::string& name, AxisRange x, AxisRange y,
                                                   std::string& error);

    // Writes the events in order; false when the device refused them.
    bool Write(std::span<const InputEvent> events);

private:
    explicit UinputDevice(int fd) : fd_(fd) {}
    int fd_;
};

inline constexpr char kUinputPath[] = "/dev/uinput";

// Writes the events in order to an open uinput device; false when it refused them.
bool WriteInputEvents(int fd, std::span<const InputEvent> events);

}  // namespace vantric::platform
