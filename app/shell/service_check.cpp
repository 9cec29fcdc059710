/*
 * Decides at start-up whether the root service can be reached. If it cannot, it runs a checker
 * program through pkexec for non-root users and waits for the service's ready event. The service
 * counts as running when its pipe socket opens; otherwise a systemd unit file's presence tells a
 * stopped service from one not installed. That same test picks the text shown to a user the
 * service does not serve, and waiting times may be overridden from the environment.
 */
#include "app/shell/service_check.h"

#include <unistd.h>

#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

#include "base/log.h"
#include "base/runtime_config.h"
#include "platform/ipc/message_socket.h"
#include "platform/process/spawn.h"
#include "platform/service/unit_install.h"
#include "platform/sync/named_event.h"

namespace vantric::app {
namespace {

std::optional<std::string> FindInPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    // An unset or empty PATH uses the fallback list; empty entries such as those from "::" are
    // skipped, and the first executable match wins.
    std::stringstream folders(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + program;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

std::vector<std::string> Environment() {
    std::vector<std::string> env;
    // The whole current environment is handed to the checker's process.
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    return env;
}

void EnvMilliseconds(const char* name, int& value) {
    const char* text = std::getenv(name);
    if (!text || !*text) return;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    // The rules match the runtime-folder wait: digits only, 0 to 86,400,000. A rejected value
    // leaves the default in `value`.
    if (*end != '\0' || parsed < 0 || parsed > 24L * 3600 * 1000) {
        VLOG_WARN("startup", "%s=%s is not a time in milliseconds; keeping %d", name, text, value);
        return;
    }
    value = static_cast<int>(parsed);
}

}  // namespace

ServiceCheckOptions ServiceCheckOptions::ForProgramIn(const std::string& programFolder) {
    ServiceCheckOptions options;
    options.checkerPath = programFolder + "/" + kCheckerName;
    EnvMilliseconds("QUOREL_CHECKER_WAIT_MS", options.checkerWaitMs);
    EnvMilliseconds("QUOREL_SERVICE_READY_WAIT_MS", options.readyWaitMs);
    return options;
}

ServiceAbsence WhyServiceIsAbsent() {
    const std::string unit = "/" + std::string(platform::kServiceName) + ".service";
    // The configured unit folder is tried before the standard systemd folders. A unit file in any
    // of them counts as installed, hence Stopped.
    for (const std::string& folder : {RuntimeConfig::Get().unitDir, std::string("/etc/systemd/system"),
                                      std::string("/usr/lib/systemd/system"), std::string("/lib/systemd/system")})
        if (access((folder + unit).c_str(), F_OK) == 0) return ServiceAbsence::Stopped;
    return ServiceAbsence::NotInstalled;
}

bool UserRuntimeFolderMissing() {
    const RuntimeConfig& config = RuntimeConfig::Get();
    // True only when the user's folder differs from the service's, the service's folder exists,
    // and the user's does not.
    struct stat st {};
    return config.userRuntimeDir != config.runtimeDir && stat(config.runtimeDir.c_str(), &st) == 0 &&
           stat(config.userRuntimeDir.c_str(), &st) != 0;
}

const char16_t* UnservedUserTextKey() {
    // A reachable pipe while this user is unserved points to another session; otherwise the unit
    // file decides between stopped and not installed.
    if (ServicePipePresent()) return u"IDS_SERVICE_NOT_YOUR_SESSION";
    return WhyServiceIsAbsent() == ServiceAbsence::Stopped ? u"IDS_SERVICE_STOPPED" : u"IDS_SERVICE_NOT_INSTALLED";
}

bool ServicePipePresent() {
    const platform::OpenResult opened =
        platform::MessageSocket::OpenPath(RuntimeConfig::Get().PipePath("quorel_pipe_service"), 0);
    // Any status other than Ok counts as absent.
    return opened.status == platform::OpenStatus::Ok;
}

platform::ProcessHandle ElevatingCheckerRunner::Start(const std::string& checkerPath) {
    platform::SpawnOptions options;
    options.environment = Environment();
    if (geteuid() == 0) {
        // Nobody would be asked: root's desktop app changes nothing on the machine by itself.
        VLOG_ERROR("startup",
                   "QuorelService is not running, and Vantric run as root does not install or start it "
                   "without asking: install it with scripts/run install (or %s as root), or start "
                   "it with systemctl start QuorelService",
                   checkerPath.c_str());
        // The empty handle makes EnsureServiceRunning return NotStarted.
        return {};
    }
    if (std::optional<std::string> pkexec = FindInPath("pkexec")) {
        options.path = *pkexec;
        options.arguments = {checkerPath};
    } else if (WhyServiceIsAbsent() == ServiceAbsence::Stopped) {
        VLOG_ERROR("startup", "QuorelService is installed but not running, and this account cannot start it "
                              "(no pkexec): start it with systemctl start QuorelService");
        return {};
    } else {
        VLOG_ERROR("startup", "QuorelService is not installed, and this account cannot install it (no pkexec): "
                              "an administrator installs it with QuorelService install");
        return {};
    }
    int error = 0;
    platform::ProcessHandle checker = platform::Spawn(options, &error);
    if (!checker.valid()) VLOG_ERROR("startup", "cannot start %s: errno %d", options.path.c_str(), error);
    return checker;
}

ServiceCheck EnsureServiceRunning(CheckerRunner& runner, const ServiceCheckOptions& options) {
    if (ServicePipePresent()) return ServiceCheck::Running;
    VLOG_INFO("startup", "the service's pipe is not there; running %s", options.checkerPath.c_str());
    std::optional<platform::NamedEvent> ready =
        platform::NamedEvent::CreateOrOpen(kServiceReadyEvent, /*manualReset=*/true, /*initialState=*/false);
    if (!ready) VLOG_WARN("startup", "cannot make the service's ready event; not waiting for it");

    platform::ProcessHandle checker = runner.Start(options.checkerPath);
    if (!checker.valid()) return ServiceCheck::NotStarted;
    // A checker that overruns its time is only logged; the wait for the ready event still follows.
    if (!checker.Wait(options.checkerWaitMs))
        VLOG_WARN("startup", "the checker did not end within %d ms; going on", options.checkerWaitMs);
    if (!ready) return ServiceCheck::NotReady;
    const platform::WaitStatus status = ready->Wait(options.readyWaitMs);
    // Reset after the wait so that a later check waits for a new signal instead of seeing this
    // one.
    ready->Reset();
    if (status == platform::WaitStatus::Signalled) return ServiceCheck::Ready;
    VLOG_WARN("startup", "the service did not report ready within %d ms; going on", options.readyWaitMs);
    return ServiceCheck::NotReady;
}

}  // namespace vantric::app
