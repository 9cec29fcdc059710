/*
 * Helpers over a SessionInfo's "NAME=value" environment, plus provider selection and session
 * choice. EnvironmentValue is the shared lookup that the authority file, display environment and
 * log description are built on. MakeSessionProvider prefers logind and falls back to the
 * environment provider.
 */
#include "platform/session/session_provider.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace vantric::platform {
namespace {

std::string EnvironmentValue(const SessionInfo& session, std::string_view name) {
    for (const std::string& entry : session.environment) {
        // The '=' must follow the name directly, so HOME does not match "HOMEDIR=x".
        // "HOME=/home/a" gives "/home/a"; "HOME=" gives empty, the same as a missing entry. The
        // first match wins.
        if (entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=')
            return entry.substr(name.size() + 1);
    }
    return {};
}

}  // namespace

std::string SessionAuthorityFile(const SessionInfo& session) {
    std::string path = EnvironmentValue(session, "XAUTHORITY");
    if (!path.empty()) return path;
    const std::string home = EnvironmentValue(session, "HOME");
    struct stat st {};
    // The ~/.Xauthority fallback is used only when that file exists; an explicit XAUTHORITY is
    // returned without checking.
    if (!home.empty() && stat((home + "/.Xauthority").c_str(), &st) == 0) return home + "/.Xauthority";
    return {};
}

std::vector<std::string> SessionDisplayEnvironment(const SessionInfo& session) {
    if (session.display.empty()) return {};
    std::vector<std::string> environment{"DISPLAY=" + session.display};
    if (const std::string authority = SessionAuthorityFile(session); !authority.empty())
        environment.push_back("XAUTHORITY=" + authority);
    return environment;
}

std::vector<std::string> ServiceEnvironmentPassThrough() {
    std::vector<std::string> out;
    // The projector serves phones on the service's address and projector ports.
    for (const char* name :
         {"QUOREL_DATA_DIR", "QUOREL_LOG_LEVEL", "LANG", "QUOREL_BIND_ADDRESS", "QUOREL_PORT_PROJECTOR_UDP",
          "QUOREL_PORT_PROJECTOR_AUDIO", "QUOREL_PORT_PROJECTOR_HEARTBEAT", "QUOREL_PORT_PROJECTOR_WHITEBOARD",
          "QUOREL_PORT_PROJECTOR_BOARD", "QUOREL_PORT_PROJECTOR_TCP"}) {
        // Unset and empty variables are both left out, so a helper falls back to its own defaults
        // for them.
        if (const char* value = std::getenv(name); value && *value) out.push_back(std::string(name) + "=" + value);
    }
    return out;
}

std::unique_ptr<SessionProvider> MakeSessionProvider() {
    if (auto logind = MakeLogindSessionProvider()) return logind;
    return MakeEnvironmentSessionProvider();
}

std::string DescribeSession(const SessionInfo& session) {
    const std::string name = EnvironmentValue(session, "USER");
    // A session without USER shows "?" as the name.
    return "user " + (name.empty() ? std::string("?") : name) + " (uid " + std::to_string(session.uid) +
           ") on display " + session.display;
}

std::optional<SessionInfo> ChooseSession(const std::vector<SessionInfo>& sessions,
                                         std::initializer_list<SessionState> states) {
    for (const SessionInfo& s : sessions) {
        // The order of sessions decides, not the order of states: with states {Active, Online} and
        // sessions [s1 Online, s2 Active], s1 is returned.
        if (std::find(states.begin(), states.end(), s.state) != states.end()) return s;
    }
    return std::nullopt;
}

}  // namespace vantric::platform
