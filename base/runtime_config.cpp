/*
 * Builds the process configuration from QUOREL_* environment variables, with defaults that depend
 * on whether the process runs as root. Folder defaults come from RuntimeDirOf,
 * DefaultUserRuntimeDir and UserBase, which prefer an XDG variable, then HOME, then a per-uid
 * folder under /tmp. Ports and the sign-in limit are overwritten only by values that parse; bad
 * values are logged and the default is kept. Get builds one instance on its first call, sets the
 * log level from it and never frees it, while FromEnvironment builds a fresh copy on each call.
 */
#include "base/runtime_config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <optional>

namespace vantric {
namespace {

// An unset variable and one set to the empty string both give the fallback, so an empty setting
// cannot override a non-empty default.
std::string Env(const char* name, std::string fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : std::move(fallback);
}

// Leaves port unchanged unless the whole value is a decimal number from 0 to 65535. from_chars
// rejects signs and leading spaces, reports values past UINT_MAX as out of range, and the *end
// check rejects trailing text such as "80x".
void EnvPort(const char* name, uint16_t& port) {
    const char* value = std::getenv(name);
    if (!value || !*value) return;
    unsigned parsed = 0;
    auto [end, ec] = std::from_chars(value, value + std::char_traits<char>::length(value), parsed);
    if (ec != std::errc() || *end != '\0' || parsed > 65535) {
        VLOG_WARN("config", "%s=%s is not a port; keeping %u", name, value, port);
        return;
    }
    port = static_cast<uint16_t>(parsed);
}

// A positive number of milliseconds.
void EnvMilliseconds(const char* name, uint32_t& milliseconds) {
    const char* value = std::getenv(name);
    if (!value || !*value) return;
    uint32_t parsed = 0;
    auto [end, ec] = std::from_chars(value, value + std::char_traits<char>::length(value), parsed);
    // Zero is refused along with text and values past uint32_t, so the limit never becomes zero.
    if (ec != std::errc() || *end != '\0' || parsed == 0) {
        VLOG_WARN("config", "%s=%s is not a number of milliseconds; keeping %u", name, value, milliseconds);
        return;
    }
    milliseconds = parsed;
}

// A port setting under its new name; the old name is still read for one release, and the
// new one wins when both are set.
void EnvPortRenamed(const char* name, const char* oldName, uint16_t& port) {
    // The old name is applied first, so when both are valid the new one overwrites it. When the
    // new value is invalid, the old name's value stays.
    EnvPort(oldName, port);
    EnvPort(name, port);
}

// Matching is exact and case-sensitive, so any other text, including "Debug" or "warn", gives
// Info.
LogLevel ParseLogLevel(std::string_view text) {
    if (text == "debug") return LogLevel::Debug;
    if (text == "warning") return LogLevel::Warning;
    if (text == "error") return LogLevel::Error;
    if (text == "off") return LogLevel::Off;
    return LogLevel::Info;
}

// The real environment as an EnvironmentLookup. A variable set to empty comes back as an empty
// string, which every caller here treats like unset.
std::optional<std::string> OwnEnvironment(std::string_view name) {
    const char* value = std::getenv(std::string(name).c_str());
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Example: with XDG unset, HOME=/home/a and "/.cache", this gives "/home/a/.cache"; with neither
// set, uid 1000 gives "/tmp/quorel-1000". An XDG value is used as it is, without homeRelative.
std::string UserBase(const EnvironmentLookup& environment, uid_t uid, const char* xdgVariable,
                     const char* homeRelative) {
    if (const auto xdg = environment(xdgVariable); xdg && !xdg->empty()) return *xdg;
    if (const auto home = environment("HOME"); home && !home->empty()) return *home + homeRelative;
    return "/tmp/quorel-" + std::to_string(uid);
}

// Uses the real uid from getuid, not the effective one.
std::string UserBase(const char* xdgVariable, const char* homeRelative) {
    return UserBase(OwnEnvironment, getuid(), xdgVariable, homeRelative);
}

constexpr char kInstalledRuntimeDir[] = "/run/quorel";

// The service's folder: /run/quorel for a service running as root; a user's program finds
// an installed service there too, and otherwise uses the folder of a service running as
// that user.
std::string DefaultRuntimeDir(uid_t uid, const EnvironmentLookup& environment) {
    // Root always gets the installed folder, whether or not it exists. Anyone else gets it only
    // when it exists, is a directory and is owned by root; a failing stat falls through to the
    // per-user folder.
    struct stat st {};
    if (uid == 0 || (stat(kInstalledRuntimeDir, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0))
        return kInstalledRuntimeDir;
    // Example: XDG_RUNTIME_DIR=/run/user/1000 gives /run/user/1000/quorel; without it,
    // HOME=/home/a gives /home/a/.cache/quorel.
    return UserBase(environment, uid, "XDG_RUNTIME_DIR", "/.cache") + "/quorel";
}

// This process's folder when none was passed: the service's folder belongs to whoever made
// it (or will make it, when it does not exist yet).
std::string DefaultUserRuntimeDir(const std::string& serviceDir) {
    struct stat st {};
    // While the folder does not exist, the effective uid stands in as its owner, so the result is
    // the service folder itself.
    const uid_t serviceUid = stat(serviceDir.c_str(), &st) == 0 ? st.st_uid : geteuid();
    return UserRuntimeDir(serviceDir, serviceUid, geteuid());
}

}  // namespace

std::string RuntimeDirOf(uid_t uid, const EnvironmentLookup& environment) {
    // An explicit QUOREL_RUNTIME_DIR wins even for root; an empty one is ignored.
    if (const auto dir = environment("QUOREL_RUNTIME_DIR"); dir && !dir->empty()) return *dir;
    return DefaultRuntimeDir(uid, environment);
}

std::string UserRuntimeDir(const std::string& serviceDir, uid_t serviceUid, uid_t uid) {
    // Example: service folder /run/quorel owned by uid 0 and uid 1000 give /run/quorel/user/1000,
    // while uid 0 gives /run/quorel itself.
    return uid == serviceUid ? serviceDir : serviceDir + "/user/" + std::to_string(uid);
}

RuntimeConfig RuntimeConfig::FromEnvironment() {
    // Root is judged by the effective uid, while UserBase's /tmp fallback uses the real uid.
    const bool root = geteuid() == 0;
    RuntimeConfig c;
    c.runtimeDir = RuntimeDirOf(geteuid(), OwnEnvironment);
    // The user folder is derived from runtimeDir, so it must be set after it. Its default is
    // computed, including a stat, even when the variable is set.
    c.userRuntimeDir = Env("QUOREL_USER_RUNTIME_DIR", DefaultUserRuntimeDir(c.runtimeDir));
    c.dataDir =
        Env("QUOREL_DATA_DIR", root ? "/var/lib/quorel" : UserBase("XDG_STATE_HOME", "/.local/state") + "/quorel");
    c.unitDir = Env("QUOREL_UNIT_DIR",
                    root ? "/etc/systemd/system" : UserBase("XDG_CONFIG_HOME", "/.config") + "/systemd/user");
    c.bindAddress = Env("QUOREL_BIND_ADDRESS", "0.0.0.0");
    EnvPort("QUOREL_PORT_PHONE", c.ports.phone);
    EnvPort("QUOREL_PORT_SESSION", c.ports.session);
    EnvPort("QUOREL_PORT_PROCESS_MANAGER", c.ports.processManager);
    EnvPort("QUOREL_PORT_PROJECTOR_UDP", c.ports.projectorUdp);
    EnvPort("QUOREL_PORT_PROJECTOR_AUDIO", c.ports.projectorAudio);
    EnvPortRenamed("QUOREL_PORT_PROJECTOR_HEARTBEAT", "QUOREL_PORT_PROJECTOR_BOARD", c.ports.projectorHeartbeat);
    EnvPort("QUOREL_PORT_PHONE_SEND", c.ports.phoneSend);
    EnvPort("QUOREL_PORT_EMULATOR", c.ports.emulator);
    EnvPortRenamed("QUOREL_PORT_PROJECTOR_WHITEBOARD", "QUOREL_PORT_PROJECTOR_TCP", c.ports.projectorWhiteboard);
    EnvPort("QUOREL_PORT_RELAY", c.ports.relay);
    EnvPort("QUOREL_PORT_DSU", c.ports.dsu);
    c.apiHostGlobal = Env("QUOREL_API_HOST", "api.vantric.invalid");
    c.apiHostChina = Env("QUOREL_API_HOST_CN", "api-cn.vantric.invalid");
    c.lanPassword = Env("QUOREL_LAN_PASSWORD", "");
    c.caFile = Env("QUOREL_CA_FILE", "");
    c.analyticsUrl = Env("QUOREL_ANALYTICS_URL", "");
    c.analyticsProject = Env("QUOREL_ANALYTICS_PROJECT", "");
    c.analyticsCredential = Env("QUOREL_ANALYTICS_CREDENTIAL", "");
    c.ipLookupUrl = Env("QUOREL_IP_LOOKUP_URL", "");
    c.defaultIceServers = Env("QUOREL_ICE_SERVERS", "");
    c.vaultKey = Env("QUOREL_VAULT_KEY", "");
    EnvMilliseconds("QUOREL_PEER_SIGN_IN_LIMIT_MS", c.peerSignInLimitMs);
    c.logLevel = ParseLogLevel(Env("QUOREL_LOG_LEVEL", "info"));
    return c;
}

const RuntimeConfig& RuntimeConfig::Get() {
    // Never destroyed: detached threads may still read it while the process exits.
    static const RuntimeConfig* const config = [] {
        auto* c = new RuntimeConfig(FromEnvironment());
        SetLogLevel(c->logLevel);
        return c;
    }();
    return *config;
}

// Example: runtimeDir /run/quorel and pipe name "svc" give /run/quorel/pipe/svc.
std::string RuntimeConfig::PipePath(std::string_view pipeName) const {
    return runtimeDir + "/pipe/" + std::string(pipeName);
}

std::string RuntimeConfig::SharedObjectDir() const { return runtimeDir + "/shm"; }

std::string RuntimeConfig::StorePath() const { return dataDir + "/registry.db"; }

}  // namespace vantric
