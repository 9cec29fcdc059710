/*
 * Supplies the one graphical session known when logind does not run, read either from the
 * service's own environment or from a NAME=value session file named by QUOREL_SESSION_FILE. List
 * turns DISPLAY, an optional USER and the session variables into a single active SessionInfo.
 * AppendUserEnvironment then adds HOME, USER, LOGNAME and SHELL from the user's passwd entry, plus
 * a fixed PATH. With a session file, a FolderWatch on its folder supplies the change descriptor,
 * and AcknowledgeChange reports a change only when the notices concern that file.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>

#include "base/log.h"
#include "platform/session/folder_watch.h"
#include "platform/session/session_provider.h"
#include "platform/session/user_environment.h"

namespace vantric::platform {

bool AppendUserEnvironment(uid_t uid, gid_t& gid, std::vector<std::string>& environment) {
    passwd pw{};
    passwd* result = nullptr;
    // The fixed 16 KiB buffer must hold the passwd strings; an entry that does not fit makes
    // getpwuid_r fail, and the user is then treated as unknown.
    std::string buffer(16384, '\0');
    const bool known = getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &result) == 0 && result;
    if (known) {
        // gid is changed only for a known user; otherwise the caller's value stays.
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

using Settings = std::map<std::string, std::string>;

// These are copied into the session environment when present; DISPLAY is handled apart because it
// decides whether there is a session at all.
constexpr const char* kSessionVariables[] = {"XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"};

Settings FromEnvironment() {
    Settings settings;
    for (const char* name : {"DISPLAY", "XAUTHORITY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS"}) {
        if (const char* value = std::getenv(name); value && *value) settings[name] = value;
    }
    return settings;
}

// "NAME=value" lines; anything else is ignored.
Settings FromFile(const std::string& path) {
    Settings settings;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        const size_t equals = line.find('=');
        // Only the first '=' splits a line, so values may contain '='; no spaces are trimmed, a
        // line starting with '=' is dropped, and a later duplicate name overwrites an earlier one.
        // An unreadable file yields no settings.
        if (equals != std::string::npos && equals > 0) settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return settings;
}

// A user named by name or number.
std::optional<uid_t> FindUser(const std::string& user) {
    passwd pw{};
    passwd* result = nullptr;
    std::string buffer(16384, '\0');
    // A name in the user database wins, so a user whose name is all digits is found by name first.
    if (getpwnam_r(user.c_str(), &pw, buffer.data(), buffer.size(), &result) == 0 && result) return pw.pw_uid;
    char* end = nullptr;
    errno = 0;
    const unsigned long uid = std::strtoul(user.c_str(), &end, 10);
    // Otherwise the whole string must be a decimal number below 0xFFFFFFFF: "1000" gives uid 1000,
    // while "1000x" or an empty string is refused.
    if (!user.empty() && errno == 0 && *end == '\0' && uid < 0xFFFFFFFFul) return static_cast<uid_t>(uid);
    return std::nullopt;
}

class EnvironmentSessionProvider final : public SessionProvider {
public:
    explicit EnvironmentSessionProvider(std::string sessionFile) : file_(std::move(sessionFile)) {
        // Without a file there is no watch, so ChangeFd is -1 and no change is ever acknowledged.
        if (file_.empty()) return;
        // The folder is watched, since the file is replaced by a rename; only notices that
        // name the file count, and the folder may come and go.
        const size_t slash = file_.rfind('/');
        // Examples: "/run/s" watches "/" for entry "s", "a/b/f" watches "a/b", and a bare "f"
        // watches ".".
        name_ = slash == std::string::npos ? file_ : file_.substr(slash + 1);
        watch_ = std::make_unique<FolderWatch>(slash == std::string::npos ? "."
                                               : slash == 0               ? "/"
                                                                          : file_.substr(0, slash));
    }

    std::vector<SessionInfo> List() override {
        // The source is read afresh on every call, so a rewritten file takes effect at the next
        // List.
        const Settings settings = file_.empty() ? FromEnvironment() : FromFile(file_);
        const auto display = settings.find("DISPLAY");
        // No DISPLAY, or an empty one, means no session.
        if (display == settings.end() || display->second.empty()) return {};
        SessionInfo s;
        s.id = "env";
        // The service's own uid and gid are the defaults, used when no USER is given.
        s.uid = getuid();
        s.gid = getgid();
        if (const auto user = settings.find("USER"); user != settings.end()) {
            const auto uid = FindUser(user->second);
            if (!uid) {
                VLOG_WARN("session", "the session's user %s is unknown", user->second.c_str());
                // An unknown USER yields no session rather than one run as the service's own user.
                return {};
            }
            s.uid = *uid;
        }
        s.state = SessionState::Active;
        s.display = display->second;
        s.environment.push_back("DISPLAY=" + s.display);
        for (const char* name : kSessionVariables) {
            if (const auto value = settings.find(name); value != settings.end() && !value->second.empty())
                s.environment.push_back(std::string(name) + "=" + value->second);
        }
        // A uid named only by number may have no passwd entry; the session then keeps the
        // service's gid and gets only PATH added.
        AppendUserEnvironment(s.uid, s.gid, s.environment);
        return {s};
    }
    // FolderWatch's descriptor may itself be -1 when inotify could not be set up.
    int ChangeFd() override { return watch_ ? watch_->fd() : -1; }
    std::string Source() const override {
        return file_.empty() ? "the service's environment (logind does not run)"
                             : "the session file " + file_ + " (logind does not run)";
    }
    // TakeChanges drains the pending notices, so the same notices are not reported a second time.
    bool AcknowledgeChange() override { return watch_ && watch_->TakeChanges(name_); }

private:
    std::string file_;
    std::string name_;  // the file's name in its folder
    std::unique_ptr<FolderWatch> watch_;
};

}  // namespace

std::unique_ptr<SessionProvider> MakeEnvironmentSessionProvider() {
    const char* file = std::getenv("QUOREL_SESSION_FILE");
    // An empty variable counts as unset and selects the environment-based source.
    return std::make_unique<EnvironmentSessionProvider>(file && *file ? file : "");
}

}  // namespace vantric::platform
