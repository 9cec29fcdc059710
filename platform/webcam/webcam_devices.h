// Virtual webcams that other programs open as cameras: one output device per webcam, fed
// NV12 pictures. The kernel module behind them may tell how many readers stream from a
// device.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vantric::platform {

// Threads: one thread uses a device.
class WebcamDevice {
public:
    // Removes the device.
    virtual ~WebcamDevice() = default;
    // The device node readers open (/dev/videoN).
    virtual const std::string& path() const = 0;
    // Pictures of that size from now on; false when the device refuses it (readers of
    // another size still stream).
    virtual bool SetFormat(int width, int height) = 0;
    // One picture of the set size, width × height × 3 / 2 bytes.
    virtual bool Write(std::span<const uint8_t> picture) = 0;
    // False when the module does not report its readers.
    virtual bool ReportsReaders() const = 0;
    // The newest reader count the module reported since the last call, without waiting.
    virtual std::optional<uint32_t> TakeReaderCount() = 0;
};

class WebcamDevices {
public:
    virtual ~WebcamDevices() = default;
    // A new device shown to readers as `label`; nullptr (logged) when none can be made.
    virtual std::unique_ptr<WebcamDevice> Create(std::string_view label) = 0;
};

}  // namespace vantric::platform
