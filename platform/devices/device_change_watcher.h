// Notices of devices added to or removed from the system: a udev monitor, which reports a
// device once udev has made its nodes. Where udev does not run (containers) it stays silent.
#pragma once

struct udev;
struct udev_monitor;

namespace vantric::platform {

class DeviceChangeWatcher {
public:
    DeviceChangeWatcher();
    ~DeviceChangeWatcher();
    DeviceChangeWatcher(const DeviceChangeWatcher&) = delete;
    DeviceChangeWatcher& operator=(const DeviceChangeWatcher&) = delete;

    // False when the monitor could not be made (logged).
    bool valid() const { return monitor_ != nullptr; }
    // Readable while a notice is pending; -1 when not valid.
    int fd() const;
    // Reads every pending notice; how many of them added or removed a device.
    int TakeChanges();

private:
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
};

}  // namespace vantric::platform
