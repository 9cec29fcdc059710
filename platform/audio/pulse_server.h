// Which PulseAudio server the sound layer talks to, and as whom.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/session/session_provider.h"

namespace vantric::platform {

enum class PulseError {
    None,
    Unreachable,   // no server answers at the address, or it refused the connection
    AccessDenied,  // the server or the device refused access
    NoDevice,      // no such sink or source
    Failed,        // anything else
};

const char* PulseErrorText(PulseError error);

struct PulseServer {
    // A libpulse server string ("unix:/run/user/1000/pulse/native"); empty: libpulse's own
    // default for this process (PULSE_SERVER, the user's runtime folder).
    std::string address;
    // When set and different from this process's user, the connection's own thread runs as
    // that user (this process must be root), so the server admits it as one of its own
    // user's clients; no cookie of the user is read.
    std::optional<uid_t> uid;
    std::optional<gid_t> gid;
};

// The sound server of a desktop session: the socket in the session's runtime folder
// (XDG_RUNTIME_DIR/pulse/native), reached as the session's user. Without a runtime folder in
// the session's environment, libpulse's default.
PulseServer PulseServerForSession(const SessionInfo& session);

}  // namespace vantric::platform
