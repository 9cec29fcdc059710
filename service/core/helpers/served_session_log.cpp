/*
 * Logs the served session only when its description changes, with no session described as empty;
 * the first call always logs, even when there is no session.
 */
#include "service/core/helpers/served_session_log.h"

#include "base/log.h"

namespace vantric::service {

void ServedSessionLog::Note(const std::optional<platform::SessionInfo>& session, const std::string& source) {
    const std::string served = session ? platform::DescribeSession(*session) : std::string();
    if (logged_ && served == served_) return;
    logged_ = true;
    served_ = served;
    if (session) {
        VLOG_INFO("session", "serving %s; sessions from %s", served.c_str(), source.c_str());
    } else if (source == "logind") {
        VLOG_INFO("session", "no desktop session to serve; sessions from logind");
    } else {
        VLOG_WARN("session",
                  "no desktop session to serve; sessions from %s, which names no user with a display. "
                  "Name the session in a file given as QUOREL_SESSION_FILE (README, \"Installing on this machine\")",
                  source.c_str());
    }
}

}  // namespace vantric::service
