// The basic environment of a user's programs (HOME, USER, LOGNAME, SHELL, PATH).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vantric::platform {

// Appends the user's entries and sets gid to the user's primary group. False when the
// user is unknown: then only PATH is appended and gid is left as it was.
bool AppendUserEnvironment(uid_t uid, gid_t& gid, std::vector<std::string>& environment);

}  // namespace vantric::platform
