// One log line each time the session the service serves changes: which user and display it
// serves and where that came from, or that it serves none and how to name one.
#pragma once

#include <optional>
#include <string>

#include "platform/session/session_provider.h"

namespace vantric::service {

class ServedSessionLog {
public:
    // Logs when `session` (none: no session) differs from the last one logged. Not thread
    // safe: one caller at a time.
    void Note(const std::optional<platform::SessionInfo>& session, const std::string& source);

private:
    bool logged_ = false;
    std::string served_;  // the description last logged; empty for none
};

}  // namespace vantric::service
