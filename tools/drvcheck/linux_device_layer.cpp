/*
 * Implements the device layer against a root folder and the X display. The uinput checks test
 * whether <root>/dev/uinput is writable. Installing runs modprobe through the injected runner,
 * writes the udev rule, asks udevadm to reload and trigger, then checks again. Removal only
 * deletes the rule file. Adding or removing the virtual monitor opens a fresh X connection each
 * time, returns early when the monitor already is or is not listed, and after a change confirms it
 * by listing the monitors again.
 */
#include "tools/drvcheck/linux_device_layer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "base/log.h"
#include "common/protocol/capture_op.h"
#include "platform/x11/monitors.h"
#include "platform/x11/x11_connection.h"

namespace vantric::drvcheck {
namespace {

constexpr char kLog[] = "drvcheck";
constexpr int32_t kVirtualWidth = 1920;
constexpr int32_t kVirtualHeight = 1080;

// `purpose` completes "cannot reach a display to ...".
std::unique_ptr<platform::x11::X11Connection> OpenDisplay(const char* purpose) {
    platform::x11::InitialiseXlib();
    std::string error;
    auto connection = platform::x11::X11Connection::Open("", error);
    if (!connection) VLOG_ERROR(kLog, "cannot reach a display to %s: %s", purpose, error.c_str());
    return connection;
}

bool HasVirtualMonitor(platform::x11::X11Connection& connection) {
    const auto monitors = platform::x11::ListMonitors(connection);
    return std::any_of(monitors.begin(), monitors.end(),
                       [](const auto& monitor) { return monitor.name == kVirtualDisplayName; });
}

}  // namespace

LinuxDeviceLayer::LinuxDeviceLayer(std::string root, CommandRunner run)
    : root_(std::move(root)), run_(std::move(run)) {}

// With root "" this gives "/etc/udev/rules.d/60-vantric-uinput.rules"; a test root "/tmp/r" gives
// "/tmp/r/etc/udev/rules.d/...".
std::string LinuxDeviceLayer::RulePath() const { return root_ + "/etc/udev/rules.d/" + kUinputRuleFile; }

// Write access is required, not mere existence, since a node the caller cannot write to is as
// unusable as a missing one.
bool LinuxDeviceLayer::InputDriverPresent() { return access((root_ + "/dev/uinput").c_str(), W_OK) == 0; }

bool LinuxDeviceLayer::InstallInputDriver() {
    if (const int code = run_({kModprobe, "uinput"}); code != 0) {
        VLOG_ERROR(kLog, "modprobe could not load the uinput module (exit code %d)", code);
        return false;
    }
    std::error_code error;
    // The error code is captured but not inspected; a folder that could not be made shows up as
    // the stream failure checked below.
    std::filesystem::create_directories(std::filesystem::path(RulePath()).parent_path(), error);
    std::ofstream rule(RulePath(), std::ios::trunc);
    rule << kUinputRule;
    rule.close();
    // Testing the stream after close() catches a failed open as well as a failed write or flush.
    if (!rule) {
        VLOG_ERROR(kLog, "cannot write the udev rule %s", RulePath().c_str());
        return false;
    }
    // The || skips the trigger when the reload fails; either failure is only a warning, because
    // the final writability check decides.
    if (run_({kUdevadm, "control", "--reload"}) != 0 ||
        run_({kUdevadm, "trigger", "--subsystem-match=misc", "--sysname-match=uinput"}) != 0)
        VLOG_WARN(kLog, "udevadm did not apply the new rule");
    if (InputDriverPresent()) return true;
    VLOG_ERROR(kLog, "%s/dev/uinput is still missing or not writable after loading uinput", root_.c_str());
    return false;
}

bool LinuxDeviceLayer::RemoveInputDriver() {
    // ENOENT counts as success, so removing a rule that was never written, or removing twice,
    // returns true.
    if (unlink(RulePath().c_str()) != 0 && errno != ENOENT) {
        VLOG_ERROR(kLog, "cannot remove the udev rule %s: %s", RulePath().c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool LinuxDeviceLayer::InputDevicesReachable() {
    if (InputDriverPresent()) return true;
    VLOG_ERROR(kLog, "cannot reach the joystick devices: %s/dev/uinput is missing or not writable", root_.c_str());
    return false;
}

bool LinuxDeviceLayer::AddVirtualDisplay() {
    auto connection = OpenDisplay("add the virtual monitor");
    if (!connection) return false;
    // An already listed monitor is left as it is, so repeated adds succeed without defining a
    // second one.
    if (HasVirtualMonitor(*connection)) return true;
    // The define call's result alone is not trusted; the monitor must also appear in a fresh
    // listing.
    if (platform::x11::DefineVirtualMonitor(*connection, kVirtualDisplayName, kVirtualWidth, kVirtualHeight) &&
        HasVirtualMonitor(*connection))
        return true;
    VLOG_ERROR(kLog, "the display did not take the virtual monitor");
    return false;
}

bool LinuxDeviceLayer::RemoveVirtualDisplay() {
    auto connection = OpenDisplay("remove the virtual monitor");
    if (!connection) return false;
    if (!HasVirtualMonitor(*connection)) return true;
    // Likewise the deletion counts only when the name is gone from a new listing; the connection
    // closes when it goes out of scope.
    if (platform::x11::DeleteMonitor(*connection, kVirtualDisplayName) && !HasVirtualMonitor(*connection)) return true;
    VLOG_ERROR(kLog, "the display kept the virtual monitor");
    return false;
}

}  // namespace vantric::drvcheck
