// The desktop sessions of this machine, for starting helper programs in the user's
// session as that user.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantric::platform {

enum class SessionState { Active, Online, Other };

struct SessionInfo {
    std::string id;
    uid_t uid = 0;
    gid_t gid = 0;
    SessionState state = SessionState::Other;
    std::string display;  // X11 display name; empty for a session without one
    // The environment a program started in this session gets ("NAME=value").
    std::vector<std::string> environment;
};

class SessionProvider {
public:
    virtual ~SessionProvider() = default;
    // Graphical sessions (those with a display), in the provider's order.
    virtual std::vector<SessionInfo> List() = 0;
    // A descriptor that becomes readable when sessions may have changed; -1 when changes are
    // never reported. After it was readable, call AcknowledgeChange.
    virtual int ChangeFd() = 0;
    // Takes the pending notices; true when they change the sessions.
    virtual bool AcknowledgeChange() = 0;
    // Where the sessions come from, for the log ("logind", "the session file /etc/...").
    virtual std::string Source() const = 0;
};

// Environment variables a started helper takes from the service (folders of this
// installation, log level).
std::vector<std::string> ServiceEnvironmentPassThrough();

// One session made from this process's environment: uid = getuid(), DISPLAY, XAUTHORITY,
// XDG_RUNTIME_DIR. No session when DISPLAY is unset. Where logind does not run, the file
// named by QUOREL_SESSION_FILE can describe the session instead ("NAME=value" lines: USER
// by name or number, DISPLAY, XAUTHORITY, XDG_RUNTIME_DIR, DBUS_SESSION_BUS_ADDRESS); it is
// read at every listing, and writes to it or renames onto it are reported as session changes
// (other files of its folder are not).
std::unique_ptr<SessionProvider> MakeEnvironmentSessionProvider();
// logind's sessions; null when logind does not run.
std::unique_ptr<SessionProvider> MakeLogindSessionProvider();
// logind's when it runs, else the environment's.
std::unique_ptr<SessionProvider> MakeSessionProvider();

// The X authority file of the session: its XAUTHORITY, else the user's ~/.Xauthority when it
// exists; empty when there is none.
std::string SessionAuthorityFile(const SessionInfo& session);
// "DISPLAY=..." and "XAUTHORITY=..." for a program of another environment that works on the
// session's display; empty when the session has no display.
std::vector<std::string> SessionDisplayEnvironment(const SessionInfo& session);

// "user NAME (uid N) on display D", for the log.
std::string DescribeSession(const SessionInfo& session);

// The first session whose state is one of `states`.
std::optional<SessionInfo> ChooseSession(const std::vector<SessionInfo>& sessions,
                                         std::initializer_list<SessionState> states);

}  // namespace vantric::platform
