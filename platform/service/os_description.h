// The operating-system description text of this machine (sent to the cloud as "os"):
// the distribution's pretty name, then ", 64-bit" or ", 32-bit"; at most 63 characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantric::platform {

inline constexpr size_t kOsDescriptionMaxChars = 63;

// From the text of an os-release file and the machine type of uname.
std::string BuildOsDescription(std::string_view osRelease, std::string_view machine);
// From /etc/os-release (else /usr/lib/os-release) and uname.
std::string ReadOsDescription();

}  // namespace vantric::platform
