#include "tools/drvcheck/linux_device_layer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/protocol/capture_op.h"
#include "platform/x11/monitors.h"
#include "platform/x11/x11_connection.h"

namespace vantric::drvcheck {
namespace {

constexpr int32_t kVirtualWidth = 1920;
constexpr int32_t kVirtualHeight = 1080;

std::unique_ptr<platform::x11::X11Connection> OpenDisplay() {
    platform::x11::InitialiseXlib();
    std::string error;
    auto connection = platform::x11::X11Connection::Open("", error);
    if (!connection) std::fprintf(stderr, "cannot open the display: %s\n", error.c_str());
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

std::string LinuxDeviceLayer::RulePath() const { return root_ + "/etc/udev/rules.d/" + kUinputRuleFile; }

bool LinuxDeviceLayer::InputDriverPresent() { return access((root_ + "/dev/uinput").c_str(), W_OK) == 0; }

bool LinuxDeviceLayer::InstallInputDriver() {
    if (const int code = run_({kModprobe, "uinput"}); code != 0) {
        std::fprintf(stderr, "modprobe uinput failed (%d)\n", code);
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(RulePath()).parent_path(), error);
    std::ofstream rule(RulePath(), std::ios::trunc);
    rule << kUinputRule;
    rule.close();
    if (!rule) {
        std::fprintf(stderr, "cannot write %s\n", RulePath().c_str());
        return false;
    }
    if (run_({kUdevadm, "control", "--reload"}) != 0 ||
        run_({kUdevadm, "trigger", "--subsystem-match=misc", "--sysname-match=uinput"}) != 0)
        std::fprintf(stderr, "udevadm did not apply the new rule\n");
    return InputDriverPresent();
}

bool LinuxDeviceLayer::RemoveInputDriver() {
    if (unlink(RulePath().c_str()) != 0 && errno != ENOENT) {
        std::fprintf(stderr, "cannot remove %s: %s\n", RulePath().c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool LinuxDeviceLayer::VirtualDisplayPresent() {
    auto connection = OpenDisplay();
    return connection && HasVirtualMonitor(*connection);
}

bool LinuxDeviceLayer::AddVirtualDisplay() {
    auto connection = OpenDisplay();
    if (!connection) return false;
    if (HasVirtualMonitor(*connection)) return true;
    return platform::x11::DefineVirtualMonitor(*connection, kVirtualDisplayName, kVirtualWidth, kVirtualHeight) &&
           HasVirtualMonitor(*connection);
}

bool LinuxDeviceLayer::RemoveVirtualDisplay() {
    auto connection = OpenDisplay();
    if (!connection) return false;
    if (!HasVirtualMonitor(*connection)) return true;
    return platform::x11::DeleteMonitor(*connection, kVirtualDisplayName) && !HasVirtualMonitor(*connection);
}

}  // namespace vantric::drvcheck
