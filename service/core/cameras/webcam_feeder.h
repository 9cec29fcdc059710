// One virtual camera shown as a webcam: a device of its own, fed by a thread with each new
// frame of the camera's NV12 section. The camera's peer is asked to start sending when a
// reader streams from the device and to stop when the last one stops; when the device does
// not report its readers, from the webcam's creation until its removal.
//
// Threads: the feeder thread reads the section, writes the device and calls `readers`; the
// destructor joins it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/webcam/webcam_devices.h"
#include "service/core/cameras/nv12_section_reader.h"

namespace vantric::service {

class WebcamFeeder {
public:
    // Called with true when the camera's pictures are wanted, false when they are not any more.
    using ReadersChanged = std::function<void(uint64_t handle, bool wanted)>;

    // nullptr when the camera's section cannot be opened.
    static std::unique_ptr<WebcamFeeder> Start(uint64_t handle, std::unique_ptr<platform::WebcamDevice> device,
                                               ReadersChanged readers);
    // Joins the thread, tells the peer to stop when it was asked to send, removes the device.
    ~WebcamFeeder();
    WebcamFeeder(const WebcamFeeder&) = delete;
    WebcamFeeder& operator=(const WebcamFeeder&) = delete;

    const std::string& devicePath() const { return device_->path(); }

private:
    WebcamFeeder(uint64_t handle, std::unique_ptr<platform::WebcamDevice> device,
                 std::unique_ptr<Nv12SectionReader> reader, ReadersChanged readers);
    void Run();
    void Want(bool wanted);

    uint64_t handle_;
    std::unique_ptr<platform::WebcamDevice> device_;
    std::unique_ptr<Nv12SectionReader> reader_;
    ReadersChanged readers_;
    bool wanted_ = false;  // feeder thread only, and the destructor after the join
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vantric::service
