/*
 * Lists the machine's logind sessions through sd-login and builds, for each graphical one, the
 * environment a helper started in it needs. MakeLogindSessionProvider checks for systemd and
 * logind's seat folder, then creates a login monitor for session changes; the provider owns that
 * monitor and unrefs it when destroyed. List keeps only sessions with a display, a uid and a known
 * user. Callers wait on ChangeFd and then call AcknowledgeChange, which flushes the monitor.
 */
#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-login.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "platform/session/session_provider.h"
#include "platform/session/user_environment.h"

namespace vantric::platform {
namespace {

// Takes ownership of a malloc'd string from sd-login and frees it; null gives an empty string.
std::string TakeText(char* text) {
    std::string out = text ? text : "";
    std::free(text);
    return out;
}

// Any state other than these two, including an empty one from a failed query, becomes Other.
SessionState StateOf(const std::string& state) {
    if (state == "active") return SessionState::Active;
    if (state == "online") return SessionState::Online;
    return SessionState::Other;
}

class LogindSessionProvider final : public SessionProvider {
public:
    explicit LogindSessionProvider(sd_login_monitor* monitor) : monitor_(monitor) {}
    ~LogindSessionProvider() override { sd_login_monitor_unref(monitor_); }

    std::vector<SessionInfo> List() override {
        std::vector<SessionInfo> out;
        char** ids = nullptr;
        const int n = sd_get_sessions(&ids);
        if (n < 0) {
            VLOG_WARN("session", "cannot list sessions: %s", std::strerror(-n));
            return out;
        }
        for (int i = 0; i < n; ++i) {
            SessionInfo s;
            // The id is copied before its entry is freed. Each entry is freed here, before any
            // continue, and the array itself is freed after the loop.
            s.id = ids[i];
            std::free(ids[i]);
            char* text = nullptr;
            if (sd_session_get_display(s.id.c_str(), &text) < 0) continue;
            s.display = TakeText(text);
            if (s.display.empty()) continue;
            if (sd_session_get_uid(s.id.c_str(), &s.uid) < 0) continue;
            text = nullptr;
            // A failed state query leaves text null, so the state becomes Other rather than
            // dropping the session.
            sd_session_get_state(s.id.c_str(), &text);
            s.state = StateOf(TakeText(text));
            s.environment.push_back("DISPLAY=" + s.display);
            // For uid 1000 this is /run/user/1000, and the bus entry is added only when
            // /run/user/1000/bus exists.
            const std::string runtime = "/run/user/" + std::to_string(s.uid);
            struct stat st {};
            if (stat(runtime.c_str(), &st) == 0) {
                s.environment.push_back("XDG_RUNTIME_DIR=" + runtime);
                if (stat((runtime + "/bus").c_str(), &st) == 0)
                    s.environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + runtime + "/bus");
            }
            // Without the user's own group the helpers would run with the root group.
            if (!AppendUserEnvironment(s.uid, s.gid, s.environment)) {
                VLOG_WARN("session", "session %s: user %u is unknown; left out", s.id.c_str(),
                          static_cast<unsigned>(s.uid));
                continue;
            }
            out.push_back(std::move(s));
        }
        std::free(ids);
        return out;
    }

    int ChangeFd() override { return sd_login_monitor_get_fd(monitor_); }
    std::string Source() const override { return "logind"; }
    // Every notice counts as a change, because logind's notices are not inspected.
    bool AcknowledgeChange() override {
        sd_login_monitor_flush(monitor_);
        return true;
    }

private:
    sd_login_monitor* monitor_;
};

}  // namespace

std::unique_ptr<SessionProvider> MakeLogindSessionProvider() {
    // logind runs only on a machine booted with systemd.
    struct stat st {};
    // sd_booted returns a negative error or 0 when not booted with systemd; both refuse.
    if (sd_booted() <= 0 || stat("/run/systemd/seats", &st) != 0) return nullptr;
    sd_login_monitor* monitor = nullptr;
    if (sd_login_monitor_new("session", &monitor) < 0) return nullptr;
    return std::make_unique<LogindSessionProvider>(monitor);
}

}  // namespace vantric::platform
