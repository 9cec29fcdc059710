// The basic environment of a user's programs (HOME, USER, LOGNAME, SHELL, PATH).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantric::platform {

// Appends the user's entries; gid receives the user's primary group (unchanged when the
// user is unknown).
void AppendUserEnvironment(uid_t uid, gid_t& gid, std::vector<std::string>& environment);

}  // namespace vantric::platform
