/*
 * Starts helper programs as the chosen session's user and keeps one copy of each, under ownLock_.
 * Each launch picks the session, checks the own copy with OwnCopyOf, ending it when the user or
 * display changed, and terminates other copies serving the same runtime folder with
 * EndStrayCopies. It then reuses the own copy or starts a new one through StartOwnCopy. The own
 * copy's handle stays in the launcher, which reaps it, and callers get a second, watching handle.
 */
#include "service/core/helpers/helper_launcher.h"

#include <signal.h>
#include <unistd.h>

#include "base/log.h"
#include "base/runtime_config.h"
#include "platform/process/process_scan.h"
#include "platform/process/spawn.h"
#include "platform/session/user_runtime_dir.h"

namespace vantric::service {
namespace {

// How long a killed copy is waited for before a warning is logged.
constexpr int kReapWaitMs = 5000;
// How long EndOwnCopy waits after SIGTERM before it kills.
constexpr int kGracefulEndMs = 3000;

}  // namespace

using platform::SessionState;

HelperLauncher::HelperLauncher(platform::SessionProvider& sessions, std::string helperFolder,
                               std::string serviceRuntimeDir)
    : sessions_(sessions), folder_(std::move(helperFolder)), runtimeDir_(std::move(serviceRuntimeDir)) {}

bool HelperLauncher::ServesThisService(const platform::ProcessEntry& entry) const {
    const pid_t pid = entry.pid;
    const auto environment = [pid](std::string_view name) { return platform::ProcessEnvironmentValue(pid, name); };
    // Compares the runtime folder the process would use, resolved from its environment and its
    // user, with this launcher's; processes of other folders are left alone.
    return RuntimeDirOf(entry.uid, environment) == runtimeDir_;
}

void HelperLauncher::EndStrayCopies(const std::string& exePath, pid_t own) {
    for (const platform::ProcessEntry& entry : platform::FindProcessesByExe(exePath)) {
        // The own copy is skipped so that a launch never kills the helper it is about to reuse.
        if (entry.pid == own || !ServesThisService(entry)) continue;
        VLOG_INFO("helpers", "terminating a second copy of %s (pid %d)", exePath.c_str(), entry.pid);
        TerminateProcess(entry.pid, exePath);
    }
}

bool HelperLauncher::TerminateProcess(pid_t pid, const std::string& exePath) {
    platform::ProcessHandle process = platform::ProcessHandle::Open(pid);
    // Checked after opening: the handle cannot reach another process that reuses the id.
    if (!process.valid() || platform::ProcessExePath(pid) != exePath) return false;
    return process.Kill();
}

platform::ProcessHandle HelperLauncher::Start(const platform::SessionInfo& session, const std::string& path,
                                              const std::vector<std::string>& arguments,
                                              std::vector<std::string> extraEnvironment) {
    // The user's runtime folder is prepared before spawning; when that fails, the helper is not
    // started.
    const std::optional<std::string> userDir = platform::PrepareUserRuntimeDir(runtimeDir_, session.uid, session.gid);
    if (!userDir) return {};
    platform::SpawnOptions options;
    options.path = path;
    options.arguments = arguments;
    // Environment order: the session's own variables, then the service pass-through, then the
    // runtime folders and service uid, then the caller's extra entries.
    options.environment = session.environment;
    for (std::string& entry : platform::ServiceEnvironmentPassThrough())
        options.environment.push_back(std::move(entry));
    options.environment.push_back("QUOREL_RUNTIME_DIR=" + runtimeDir_);
    options.environment.push_back("QUOREL_USER_RUNTIME_DIR=" + *userDir);
    options.environment.push_back("QUOREL_SERVICE_UID=" + std::to_string(geteuid()));
    for (std::string& entry : extraEnvironment) options.environment.push_back(std::move(entry));
    options.workingDirectory = folder_;
    options.uid = session.uid;
    options.gid = session.gid;
    return platform::Spawn(options);
}

pid_t HelperLauncher::OwnCopyOf(OwnCopy& copy, const platform::SessionInfo& session, const std::string& exePath) {
    if (!copy.process.valid()) return 0;
    // An exited own copy is cleared, so the caller goes on to start a new one.
    if (copy.process.HasExited()) {
        copy = OwnCopy{};
        return 0;
    }
    // Same user and same display: the copy keeps serving.
    if (copy.uid == session.uid && copy.display == session.display) return copy.process.pid();
    VLOG_INFO("helpers", "the session moved from user %u on display %s to user %u on display %s: ending %s",
              static_cast<unsigned>(copy.uid), copy.display.c_str(), static_cast<unsigned>(session.uid),
              session.display.c_str(), exePath.c_str());
    copy.process.Kill();
    if (!copy.process.Wait(kReapWaitMs))
        VLOG_WARN("helpers", "%s (pid %d) did not end", exePath.c_str(), copy.process.pid());
    copy = OwnCopy{};
    return 0;
}

platform::ProcessHandle HelperLauncher::StartOwnCopy(OwnCopy& copy, const platform::SessionInfo& session,
                                                     const std::string& path, const std::vector<std::string>& arguments,
                                                     std::vector<std::string> extraEnvironment) {
    platform::ProcessHandle child = Start(session, path, arguments, std::move(extraEnvironment));
    if (!child.valid()) return {};
    // While the child is not reaped its id cannot be reused: the second handle reaches it.
    platform::ProcessHandle watcher = platform::ProcessHandle::Open(child.pid());
    copy.process = std::move(child);
    copy.uid = session.uid;
    copy.display = session.display;
    return watcher;
}

void HelperLauncher::EndOwnCopy(OwnCopy& copy, const char* what) {
    if (!copy.process.valid()) return;
    // A graceful end needs the signal delivered and the process gone within kGracefulEndMs;
    // otherwise the copy is killed.
    if (copy.process.Signal(SIGTERM) && copy.process.Wait(kGracefulEndMs)) {
        copy = OwnCopy{};
        return;
    }
    copy.process.Kill();
    if (!copy.process.Wait(kReapWaitMs)) VLOG_WARN("helpers", "the %s did not end", what);
    copy = OwnCopy{};
}

void HelperLauncher::EndCaptureHelper() {
    std::lock_guard own(ownLock_);
    EndOwnCopy(ownCapture_, "capture helper");
}

void HelperLauncher::EndMediaProjector() {
    std::lock_guard own(ownLock_);
    EndOwnCopy(ownProjector_, "projector");
}

platform::ProcessHandle HelperLauncher::LaunchCaptureHelper() {
    // The session is chosen before ownLock_ is taken, so listing sessions never holds the lock;
    // served_ is updated under it.
    const auto session = platform::ChooseSession(sessions_.List(), {SessionState::Active, SessionState::Online});
    std::lock_guard own(ownLock_);
    served_.Note(session, sessions_.Source());
    if (!session) return {};
    const std::string path = HelperPath(kCaptureHelperName);
    const pid_t ownPid = OwnCopyOf(ownCapture_, *session, path);
    EndStrayCopies(path, ownPid);
    // The running own copy is returned as a new watching handle opened on its pid.
    if (ownPid != 0) {
        platform::ProcessHandle process = platform::ProcessHandle::Open(ownPid);
        if (process.valid()) return process;
    }
    // Only the watchdog starts the capture helper, and its thread lives as long as the
    // service runs: the helper ends with that thread.
    return StartOwnCopy(ownCapture_, *session, path, {}, {"QUOREL_SERVICE_PID=" + std::to_string(getpid())});
}

int HelperLauncher::LaunchMediaProjector(const std::vector<std::string>& arguments, ProjectorProcess& info) {
    // info is cleared first, so the results 0 and 1 leave it empty.
    info = ProjectorProcess{};
    const auto session = platform::ChooseSession(sessions_.List(), {SessionState::Active, SessionState::Online});
    if (!session) return 0;
    const std::string path = HelperPath(kProjectorName);
    std::lock_guard own(ownLock_);
    const pid_t ownPid = OwnCopyOf(ownProjector_, *session, path);
    EndStrayCopies(path, ownPid);
    // 1: the own projector already runs in this session, so nothing new starts.
    if (ownPid != 0) return 1;
    // The projector watches the service named here and ends with it, a crash included.
    platform::ProcessHandle process =
        StartOwnCopy(ownProjector_, *session, path, arguments, {"QUOREL_SERVICE_PID=" + std::to_string(getpid())});
    if (!process.valid()) return 0;
    // info gets the watching handle, while the launcher keeps the child's handle for reaping.
    info.pid = process.pid();
    info.process = std::move(process);
    return 2;
}

}  // namespace vantric::service
