// vJoy joysticks: one HID descriptor per wanted device kept in the store under the driver's
// key, the driver tool asked to refresh or disable its devices, and the devices the service
// makes from the stored keys, fed 23-byte reports.
//
// Threads: owns none. ConfigureVJoyDevices (from the phone dispatcher, peer threads, the
// peer host) runs one at a time and blocks its caller while the tool runs; reports come
// from any thread. The device list is guarded by one lock, never held while devices are made
// or the tool runs.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "platform/pads/pad_backend.h"
#include "platform/store/store.h"

namespace vantric::service {

inline constexpr char kVJoyParametersKeyPath[] = "SYSTEM\\CurrentControlSet\\services\\vjoy\\Parameters";
// The driver's value names, spelt as the driver reads them.
inline constexpr char kVJoyDescriptorValue[] = "HidReportDesctiptor";
inline constexpr char kVJoyDescriptorSizeValue[] = "HidReportDesctiptorSize";
inline constexpr int kMaxVJoyDevices = 16;
inline constexpr size_t kVJoyPadReportSize = 23;

class VJoyDevices {
public:
    // backend: null when no joystick can be made (the device list then stays empty).
    // toolPath: drvcheck64; a tool that cannot run is logged and the devices are made from
    // the stored keys all the same.
    VJoyDevices(platform::Store store, std::shared_ptr<platform::PadBackend> backend, std::string toolPath);

    // Stores descriptors for devices 1 to count (at most 16), asks the tool to refresh
    // (count > 0) or disable the driver's devices, and makes the device list again; does
    // nothing when the devices are configured for that count already.
    int ConfigureVJoyDevices(int count);
    // 0, or 1 when there is no joystick back end.
    int RefreshVJoyDeviceList();
    // -1 when the device index is not below the device count, else 0.
    int SendVJoyPadReport(std::span<const uint8_t> report);
    int DeviceCount();

private:
    platform::Store store_;
    std::shared_ptr<platform::PadBackend> backend_;
    std::string toolPath_;
    std::mutex configureLock_;  // one configuration at a time
    int configuredCount_ = -1;  // under configureLock_; -1 before the first configuration
    std::mutex lock_;
    std::map<uint8_t, std::unique_ptr<platform::JoystickDevice>> devices_;
};

// The axis scaling of a report: -32768 to 32767 onto 0 to 32767.
int32_t ScaleVJoyAxis(int16_t value);
// The report's hat code: 0x01 north, 0x41 east, 0x81 south, 0xC1 west, else centred (15).
uint8_t VJoyHat(uint8_t code);

}  // namespace vantric::service
