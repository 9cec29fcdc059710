/*
 * Keeps one vJoy HID descriptor per device in the store and turns 23-byte reports into joystick
 * positions. ConfigureVJoyDevices rewrites the per-device keys and runs the driver tool to refresh
 * or disable the devices. It then calls RefreshVJoyDeviceList, which rebuilds the device map from
 * the descriptors that read back intact. SendVJoyPadReport decodes a report under the list lock
 * and updates the matching device. configureLock_ covers the slow configuration path and lock_
 * covers the fast report path.
 */
#include "service/core/pads/vjoy_devices.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "base/byte_io.h"
#include "base/log.h"
#include "platform/store/key.h"
#include "service/core/input/tool_runner.h"
#include "service/core/pads/vjoy_descriptor.h"

namespace vantric::service {
namespace {

constexpr const char* kLog = "vjoy";
constexpr std::chrono::seconds kToolTimeout{60};

std::string DeviceKeyName(int number) {
    char name[16];
    // The number is zero-filled to two digits, so 3 gives "Device03" and 16 gives "Device16".
    std::snprintf(name, sizeof name, "Device%02d", number);
    return name;
}

// The stored descriptor of a device, empty when the key, the value or its size is missing.
std::vector<uint8_t> StoredDescriptor(const platform::Store& store, int number) {
    platform::Key key;
    if (platform::Key::OpenExisting(store, platform::RegistryRoot::LocalMachine,
                                    std::string(kVJoyParametersKeyPath) + "\\" + DeviceKeyName(number),
                                    key) != platform::ERROR_SUCCESS)
        return {};
    std::vector<uint8_t> descriptor;
    std::optional<uint32_t> size;
    uint32_t count = 0;
    // If the count cannot be read, count stays 0, no size is found and the function returns empty.
    key.ValueCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        platform::RegValue value;
        // The loop stops at the first value that cannot be read; values already seen still count.
        if (key.EnumValue(i, value) != platform::ERROR_SUCCESS) break;
        if (value.name == kVJoyDescriptorValue && value.type == platform::REG_BINARY) descriptor = value.data;
        if (value.name == kVJoyDescriptorSizeValue && value.type == platform::REG_DWORD && value.data.size() == 4)
            size = ByteReader(value.data).U32Le();
    }
    // Both values must be present and must agree. For example, a 108-byte descriptor needs a
    // stored size of 108, or the device is treated as not configured.
    if (!size || *size != descriptor.size()) return {};
    return descriptor;
}

void StoreDescriptors(const platform::Store& store, int count) {
    platform::Key parameters;
    if (platform::Key::OpenOrCreate(store, platform::RegistryRoot::LocalMachine, kVJoyParametersKeyPath, parameters) !=
        platform::ERROR_SUCCESS) {
        VLOG_ERROR(kLog, "the joystick driver's key cannot be opened");
        return;
    }
    // All sixteen device keys are removed first, so a smaller count leaves no old keys behind:
    // going from 4 to 2 deletes Device03 and Device04 for good.
    for (int n = 1; n <= kMaxVJoyDevices; ++n) parameters.DeleteSubkey(DeviceKeyName(n));
    for (int n = 1; n <= count; ++n) {
        // Every device gets all eight axes, and its own number becomes the report id.
        const std::vector<uint8_t> descriptor = BuildVJoyReportDescriptor(0xFF, static_cast<uint8_t>(n));
        platform::Key device;
        if (platform::Key::OpenOrCreate(store, platform::RegistryRoot::LocalMachine,
                                        std::string(kVJoyParametersKeyPath) + "\\" + DeviceKeyName(n),
                                        device) != platform::ERROR_SUCCESS ||
            device.SetValue(kVJoyDescriptorValue, platform::REG_BINARY, descriptor) != platform::ERROR_SUCCESS) {
            VLOG_WARN(kLog, "joystick %d was not stored", n);
            continue;
        }
        uint8_t size[4];
        // The size is written as four little-endian bytes under REG_DWORD, which StoredDescriptor
        // reads back with U32Le and checks against the descriptor length.
        ByteWriter(size, sizeof size).U32Le(static_cast<uint32_t>(descriptor.size()));
        if (device.SetValue(kVJoyDescriptorSizeValue, platform::REG_DWORD, size) != platform::ERROR_SUCCESS)
            VLOG_WARN(kLog, "the descriptor size of joystick %d was not stored", n);
    }
}

}  // namespace

// Maps -32768..32767 linearly onto 0..32767. For example, -32768 gives 0; 0 gives
// 32768/65535*32767 ≈ 16383.75, truncated to 16383; and 32767 gives 32767.
int32_t ScaleVJoyAxis(int16_t value) { return static_cast<int32_t>((value + 32768.0) / 65535.0 * 32767.0); }

uint8_t VJoyHat(uint8_t code) {
    // Only the four listed codes are matched exactly; any other byte, 0x00 included, reads as
    // centred.
    switch (code) {
        case 0x01: return 0;
        case 0x41: return 1;
        case 0x81: return 2;
        case 0xC1: return 3;
        default: return platform::kHatCentred;
    }
}

VJoyDevices::VJoyDevices(platform::Store store, std::shared_ptr<platform::PadBackend> backend, std::string toolPath)
    : store_(std::move(store)), backend_(std::move(backend)), toolPath_(std::move(toolPath)) {}

int VJoyDevices::ConfigureVJoyDevices(int count) {
    std::lock_guard configuring(configureLock_);
    // The count is clamped to 0..16 before the comparison, so asking for 20 twice runs the tool
    // only once.
    if (count > kMaxVJoyDevices) {
        VLOG_WARN(kLog, "%d joysticks asked for; %d made", count, kMaxVJoyDevices);
        count = kMaxVJoyDevices;
    }
    if (count < 0) count = 0;
    // Every phone's hello asks for one joystick: the tool runs only when the count changes.
    if (count == configuredCount_) return 0;
    // The count is recorded before the tool runs, so a later request for the same count returns at
    // once whatever the tool's result.
    configuredCount_ = count;
    StoreDescriptors(store_, count);
    const char* verb = count > 0 ? "-refresh" : "-disable";
    const int exit = RunToolAndWait(toolPath_, {verb}, kToolTimeout);
    // Without a joystick driver there is nothing to switch off (the pads' start says so).
    if (exit != 0 && count > 0)
        VLOG_WARN(kLog, "%s could not make the joysticks (exit code %d)", toolPath_.c_str(), exit);
    if (exit != 0 && count == 0) VLOG_DEBUG(kLog, "%s -disable ended with %d", toolPath_.c_str(), exit);
    // The device list is rebuilt even when the tool failed, from whatever descriptors are stored,
    // and the function answers 0 either way.
    RefreshVJoyDeviceList();
    return 0;
}

int VJoyDevices::RefreshVJoyDeviceList() {
    std::map<uint8_t, std::unique_ptr<platform::JoystickDevice>> old;
    {
        std::lock_guard guard(lock_);
        // The old devices are swapped out under the lock and destroyed outside it. Reports that
        // arrive in the meantime find an empty map and get -1.
        old.swap(devices_);
    }
    old.clear();
    // With no back end the list stays empty and 1 is returned.
    if (!backend_) return 1;
    std::map<uint8_t, std::unique_ptr<platform::JoystickDevice>> made;
    for (int n = 1; n <= kMaxVJoyDevices; ++n) {
        const std::vector<uint8_t> descriptor = StoredDescriptor(store_, n);
        if (descriptor.empty()) continue;
        std::string error;
        auto device = backend_->CreateJoystick(static_cast<uint8_t>(n), descriptor, error);
        if (!device) {
            VLOG_WARN(kLog, "joystick %d was not made: %s", n, error.c_str());
            continue;
        }
        made[static_cast<uint8_t>(n)] = std::move(device);
    }
    // Devices are built without the lock; the finished map is then published with a single swap.
    std::lock_guard guard(lock_);
    devices_.swap(made);
    return 0;
}

int VJoyDevices::SendVJoyPadReport(std::span<const uint8_t> report) {
    if (report.empty()) return -1;
    // The first byte is a zero-based index: 0 addresses device 1.
    const int number = report[0] + 1;
    std::lock_guard guard(lock_);
    if (number > static_cast<int>(devices_.size())) return -1;
    // A report whose index passed the check but whose size or second byte is wrong is dropped, yet
    // still answers 0.
    if (report.size() != kVJoyPadReportSize || report[1] != 0) return 0;
    const auto device = devices_.find(static_cast<uint8_t>(number));
    if (device == devices_.end()) return -1;
    // After the two header bytes come the hat byte, 32-bit little-endian buttons and eight 16-bit
    // little-endian axes: 1 + 4 + 16 = 21 bytes, plus 2 for the header, makes 23.
    ByteReader r(report.subspan(2));
    platform::JoystickPosition position;
    position.hat = VJoyHat(r.U8());
    position.buttons = r.U32Le();
    // The report's axis order X, Y, Rx, Ry, Z, Rz, slider, dial onto the position's.
    constexpr int kPositionOf[platform::kJoystickAxes] = {0, 1, 3, 4, 2, 5, 6, 7};
    for (int i = 0; i < platform::kJoystickAxes; ++i)
        position.axes[kPositionOf[i]] = ScaleVJoyAxis(static_cast<int16_t>(r.U16Le()));
    device->second->Update(position);
    return 0;
}

int VJoyDevices::DeviceCount() {
    std::lock_guard guard(lock_);
    return static_cast<int>(devices_.size());
}

}  // namespace vantric::service
