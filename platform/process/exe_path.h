// Where the running program's file lies.
#pragma once

#include <string>

namespace vantric::platform {

// Absolute path of the running executable (from /proc/self/exe), or empty when unknown.
std::string ExePath();
// Folder of the running executable, without a trailing slash, or empty when unknown.
std::string ExeDir();

}  // namespace vantric::platform
