// Installing the service as a systemd unit ("QuorelService.service") in a unit folder, and
// removing it. Enabling is the link in the target's ".wants" folder; systemd is told to
// reload only when it runs and reads that folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantric::platform {

inline constexpr std::string_view kServiceName = "QuorelService";

// Which step failed, named as the console lines of install and uninstall name them.
enum class UnitStep { None, OpenManager, Create, Open, Delete };

struct UnitResult {
    UnitStep failedStep = UnitStep::None;
    int32_t win32Error = 0;  // see win32_error.h
    bool ok() const { return failedStep == UnitStep::None; }
};

// The unit text for a program at exePath; systemUnit selects multi-user.target (else
// default.target of a user manager). Empty when the path holds a control character.
std::string BuildUnitText(std::string_view exePath, bool systemUnit);
// The path quoted for ExecStart (backslash, quote, '%' and '$' escaped).
std::string QuoteExecPath(std::string_view exePath);

// Exists: Create with 1073. The folder cannot be made or written: OpenManager.
UnitResult InstallUnit(const std::string& unitDir, std::string_view exePath);
// Absent: Open with 1060.
UnitResult UninstallUnit(const std::string& unitDir);

}  // namespace vantric::platform
