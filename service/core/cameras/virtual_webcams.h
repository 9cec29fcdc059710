// The webcams of the peers' virtual cameras, by camera handle: the device is made when the
// desktop app asks for it (named after the camera), fed once the camera's decoder and
// section exist, and removed with the camera. Without a webcam module nothing is made and
// the section is the only way to the pictures.
//
// Threads: any thread; one lock guards the map.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/webcam/webcam_devices.h"
#include "service/core/cameras/webcam_feeder.h"

namespace vantric::service {

class VirtualWebcams {
public:
    // `devices` null: no webcam module on this PC.
    VirtualWebcams(std::unique_ptr<platform::WebcamDevices> devices, WebcamFeeder::ReadersChanged readers)
        : devices_(std::move(devices)), readers_(std::move(readers)) {}
    // Removes every webcam left.
    ~VirtualWebcams();
    VirtualWebcams(const VirtualWebcams&) = delete;
    VirtualWebcams& operator=(const VirtualWebcams&) = delete;

    // Makes the camera's device, shown as `name` (UTF-8, cut to the module's 31 bytes); true
    // when the camera has one. False without a webcam module or when none can be made.
    bool MakeDevice(uint64_t handle, std::string_view name);
    // Starts feeding the camera's device from its section; nothing without a device.
    void StartFeeding(uint64_t handle);
    // Stops the feeding and removes the device.
    void Remove(uint64_t handle);
    // The device node of the camera's webcam.
    std::optional<std::string> DevicePath(uint64_t handle);

private:
    // A device waits for its camera's section, then a feeder owns it.
    struct Webcam {
        std::unique_ptr<platform::WebcamDevice> device;
        std::unique_ptr<WebcamFeeder> feeder;
    };

    std::unique_ptr<platform::WebcamDevices> devices_;
    WebcamFeeder::ReadersChanged readers_;
    std::mutex lock_;
    std::unordered_map<uint64_t, Webcam> webcams_;
};

// `name` cut to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string_view name, size_t bytes);

}  // namespace vantric::service
