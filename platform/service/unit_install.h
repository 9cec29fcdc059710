// Installing the service as a systemd unit ("QuorelService.service") in a unit folder, and
// removing it. Enabling is the link in the target's ".wants" folder; systemd is told to
// reload only when it runs and reads that folder.
#pragma once

#include <string>
#include <string_view>

namespace vantric::platform {

inline constexpr std::string_view kServiceName = "QuorelService";

// What went wrong.
enum class UnitStep {
    None,
    Folder,   // the unit folder cannot be made, written or read
    BadPath,  // the program's path holds a control character, which a unit cannot name
    Exists,   // a unit is there already
    Write,    // the unit or its link cannot be written
    Absent,   // there is no unit
    Remove,   // the unit or its link cannot be removed
};

struct UnitResult {
    UnitStep failedStep = UnitStep::None;
    int error = 0;  // the errno value of the failed call, 0 when none
    bool ok() const { return failedStep == UnitStep::None; }
};

// The unit text for a program at exePath; systemUnit selects multi-user.target (else
// default.target of a user manager). Empty when the path holds a control character.
std::string BuildUnitText(std::string_view exePath, bool systemUnit);
// The path quoted for ExecStart (backslash, quote, '%' and '$' escaped).
std::string QuoteExecPath(std::string_view exePath);

// The unit's file in unitDir.
std::string UnitPath(const std::string& unitDir);

UnitResult InstallUnit(const std::string& unitDir, std::string_view exePath);
UnitResult UninstallUnit(const std::string& unitDir);

}  // namespace vantric::platform
