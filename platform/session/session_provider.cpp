#include "platform/session/session_provider.h"

#include <algorithm>
#include <cstdlib>

#include "base/log.h"

namespace vantric::platform {

std::vector<std::string> ServiceEnvironmentPassThrough() {
    std::vector<std::string> out;
    // The projector serves phones on the service's address and projector ports.
    for (const char* name : {"QUOREL_DATA_DIR", "QUOREL_LOG_LEVEL", "LANG", "QUOREL_BIND_ADDRESS",
                             "QUOREL_PORT_PROJECTOR_UDP", "QUOREL_PORT_PROJECTOR_AUDIO", "QUOREL_PORT_PROJECTOR_BOARD",
                             "QUOREL_PORT_PROJECTOR_TCP"}) {
        if (const char* value = std::getenv(name); value && *value) out.push_back(std::string(name) + "=" + value);
    }
    return out;
}

std::unique_ptr<SessionProvider> MakeSessionProvider() {
    if (auto logind = MakeLogindSessionProvider()) {
        VLOG_INFO("session", "sessions from logind");
        return logind;
    }
    VLOG_INFO("session", "logind does not run; the session comes from the environment");
    return MakeEnvironmentSessionProvider();
}

std::optional<SessionInfo> ChooseSession(const std::vector<SessionInfo>& sessions,
                                         std::initializer_list<SessionState> states) {
    for (const SessionInfo& s : sessions) {
        if (std::find(states.begin(), states.end(), s.state) != states.end()) return s;
    }
    return std::nullopt;
}

}  // namespace vantric::platform
