// The runtime folder of a session user's programs under the service's folder (the rule is
// UserRuntimeDir in common/runtime_config.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vantric::platform {

// Makes the user's folder when it is not the service's own: <serviceDir>/user/<uid>, owned
// by uid:gid, mode 0700 (an existing one is set right). The folder, or nullopt (logged).
std::optional<std::string> PrepareUserRuntimeDir(const std::string& serviceDir, uid_t uid, gid_t gid);

}  // namespace vantric::platform
