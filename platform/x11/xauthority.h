// Finding the cookie for an X display in a user's Xauthority file, read on behalf of that
// user by a process that may run with more rights (the service as root).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace vantric::platform::x11 {

struct XAuthorization {
    std::string name;  // the protocol, "MIT-MAGIC-COOKIE-1"
    std::string data;  // the cookie bytes
};

// The cookie in `path` for `displayName` (":N", "unix:N", "host:N", with or without
// ".screen"). The file must be a regular file owned by `owner`, so a path chosen by a
// user never makes this process read someone else's file. None with `error` filled when
// the file cannot be used; none with `error` empty when it holds no cookie for the display.
std::optional<XAuthorization> FindXAuthorization(const std::string& path, const std::string& displayName, uid_t owner,
                                                 std::string& error);

}  // namespace vantric::platform::x11
