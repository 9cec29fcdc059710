/*
 * Gives text for sound-server errors, and derives a desktop session's sound server from its user,
 * group and environment.
 */
#include "platform/audio/pulse_server.h"

#include <string_view>

namespace vantric::platform {

const char* PulseErrorText(PulseError error) {
    switch (error) {
        case PulseError::None: return "no error";
        case PulseError::Unreachable: return "no sound server could be reached";
        case PulseError::AccessDenied: return "access denied";
        case PulseError::NoDevice: return "no such device";
        case PulseError::Failed: return "sound server failure";
    }
    // This line is reached only for values outside the enumerators.
    return "sound server failure";
}

PulseServer PulseServerForSession(const SessionInfo& session) {
    PulseServer server;
    server.uid = session.uid;
    server.gid = session.gid;
    constexpr std::string_view kRuntimeDir = "XDG_RUNTIME_DIR=";
    // A later XDG_RUNTIME_DIR entry overrides an earlier one, and an empty value is ignored.
    // "XDG_RUNTIME_DIR=/run/user/1000" gives "unix:/run/user/1000/pulse/native".
    for (const std::string& entry : session.environment) {
        if (entry.starts_with(kRuntimeDir) && entry.size() > kRuntimeDir.size())
            server.address = "unix:" + entry.substr(kRuntimeDir.size()) + "/pulse/native";
    }
    return server;
}

}  // namespace vantric::platform
