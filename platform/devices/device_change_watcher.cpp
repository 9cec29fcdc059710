/*
 * Wraps a udev context and a netlink monitor of udev events so a caller can poll the monitor's
 * descriptor, then count device additions and removals. The constructor makes both; on any failure
 * the monitor stays null, so fd() returns -1 and TakeChanges returns 0, and the watcher goes
 * silent instead of failing.
 */
#include "platform/devices/device_change_watcher.h"

#include <libudev.h>

#include <cstring>

#include "base/log.h"

namespace vantric::platform {

DeviceChangeWatcher::DeviceChangeWatcher() {
    udev_ = udev_new();
    if (!udev_) {
        VLOG_WARN("devices", "no udev context: device changes go unnoticed");
        return;
    }
    monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
    if (!monitor_ || udev_monitor_enable_receiving(monitor_) < 0) {
        VLOG_WARN("devices", "no udev monitor: device changes go unnoticed");
        if (monitor_) udev_monitor_unref(monitor_);
        monitor_ = nullptr;
    }
}

DeviceChangeWatcher::~DeviceChangeWatcher() {
    if (monitor_) udev_monitor_unref(monitor_);
    if (udev_) udev_unref(udev_);
}

int DeviceChangeWatcher::fd() const { return monitor_ ? udev_monitor_get_fd(monitor_) : -1; }

int DeviceChangeWatcher::TakeChanges() {
    if (!monitor_) return 0;
    int changes = 0;
    // The monitor's socket is non-blocking: receive returns null once nothing is pending.
    while (udev_device* device = udev_monitor_receive_device(monitor_)) {
        const char* action = udev_device_get_action(device);
        // Other actions, such as change, bind or move, are read and dropped without being counted.
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) ++changes;
        udev_device_unref(device);
    }
    return changes;
}

}  // namespace vantric::platform
