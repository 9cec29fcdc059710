// The arguments an emulator starts with, from its command-line template and the ROM chosen.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantric::service {

// The template split into arguments (white space separates them, double quotes group and
// are dropped), with the first placeholder replaced inside the argument that holds it:
// "$(ROM)" by the ROM folder joined with the ROM name ('/' added unless the folder ends
// with one), else "$(ROM_NAME)" by the ROM name. The replacement is never split further, so
// a ROM name with spaces or quotes stays one argument. nullopt when the template has
// neither placeholder or the replacement is longer than 512 characters.
std::optional<std::vector<std::string>> BuildLaunchArguments(std::u16string_view commandLine,
                                                             std::u16string_view romFolder,
                                                             std::u16string_view romName);

// A ROM name names one entry of the ROM folder: not empty, not "." or "..", without '/' or
// NUL.
bool IsPlainRomName(std::u16string_view name);

}  // namespace vantric::service
