#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/session/session_provider.h"
#include "platform/session/user_environment.h"

namespace vantric::platform {

bool AppendUserEnvironment(uid_t uid, gid_t& gid, std::vector<std::string>& environment) {
    passwd pw{};
    passwd* result = nullptr;
    std::string buffer(16384, '\0');
    const bool known = getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &result) == 0 && result;
    if (known) {
        gid = pw.pw_gid;
        environment.push_back(std::string("HOME=") + pw.pw_dir);
        environment.push_back(std::string("USER=") + pw.pw_name);
        environment.push_back(std::string("LOGNAME=") + pw.pw_name);
        environment.push_back(std::string("SHELL=") + pw.pw_shell);
    }
    environment.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    return known;
}

namespace {

class EnvironmentSessionProvider final : public SessionProvider {
public:
    std::vector<SessionInfo> List() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return {};
        SessionInfo s;
        s.id = "env";
        s.uid = getuid();
        s.gid = getgid();
        s.state = SessionState::Active;
        s.display = display;
        s.environment.push_back(std::string("DISPLAY=") + display);
        for (const char* name : {"XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
            if (const char* value = std::getenv(name); value && *value)
                s.environment.push_back(std::string(name) + "=" + value);
        }
        AppendUserEnvironment(s.uid, s.gid, s.environment);
        return {s};
    }
    int ChangeFd() override { return -1; }
    void AcknowledgeChange() override {}
    bool ProcessInSession(pid_t, uid_t pidUid, const SessionInfo& session) override {
        return pidUid == session.uid;
    }
};

}  // namespace

std::unique_ptr<SessionProvider> MakeEnvironmentSessionProvider() {
    return std::make_unique<EnvironmentSessionProvider>();
}

}  // namespace vantric::platform
