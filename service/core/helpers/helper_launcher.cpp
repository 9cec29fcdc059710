#include "service/core/helpers/helper_launcher.h"

#include "common/log.h"
#include "platform/process/process_scan.h"
#include "platform/process/spawn.h"

namespace vantric::service {

using platform::SessionState;

HelperLauncher::HelperLauncher(platform::SessionProvider& sessions, std::string helperFolder)
    : sessions_(sessions), folder_(std::move(helperFolder)) {}

pid_t HelperLauncher::FindProcessInSession(const platform::SessionInfo& session, const std::string& exePath) {
    pid_t kept = 0;
    for (const platform::ProcessEntry& entry : platform::FindProcessesByExe(exePath)) {
        if (kept == 0 && sessions_.ProcessInSession(entry.pid, entry.uid, session)) {
            kept = entry.pid;
            continue;
        }
        VLOG_INFO("helpers", "terminating a second copy of %s (pid %d)", exePath.c_str(), entry.pid);
        TerminateProcess(entry.pid, exePath);
    }
    return kept;
}

bool HelperLauncher::TerminateProcess(pid_t pid, const std::string& exePath) {
    platform::ProcessHandle process = platform::ProcessHandle::Open(pid);
    // Checked after opening: the handle cannot reach another process that reuses the id.
    if (!process.valid() || platform::ProcessExePath(pid) != exePath) return false;
    return process.Kill();
}

platform::ProcessHandle HelperLauncher::Start(const platform::SessionInfo& session, const std::string& path,
                                              const std::vector<std::string>& arguments) {
    platform::SpawnOptions options;
    options.path = path;
    options.arguments = arguments;
    options.environment = session.environment;
    for (std::string& entry : platform::ServiceEnvironmentPassThrough()) options.environment.push_back(std::move(entry));
    options.workingDirectory = folder_;
    options.uid = session.uid;
    options.gid = session.gid;
    return platform::Spawn(options);
}

platform::ProcessHandle HelperLauncher::LaunchCaptureHelper() {
    const auto session = platform::ChooseSession(sessions_.List(), {SessionState::Active, SessionState::Online});
    if (!session) return {};
    const std::string path = HelperPath(kCaptureHelperName);
    if (const pid_t running = FindProcessInSession(*session, path)) {
        platform::ProcessHandle process = platform::ProcessHandle::Open(running);
        if (process.valid()) return process;
    }
    return Start(*session, path, {});
}

int HelperLauncher::LaunchMediaProjector(const std::vector<std::string>& arguments, ProjectorProcess& info) {
    info = ProjectorProcess{};
    const auto session = platform::ChooseSession(sessions_.List(), {SessionState::Active, SessionState::Online});
    if (!session) return 0;
    const std::string path = HelperPath(kProjectorName);
    if (FindProcessInSession(*session, path) != 0) return 1;
    platform::ProcessHandle process = Start(*session, path, arguments);
    if (!process.valid()) return 0;
    info.pid = process.pid();
    info.process = std::move(process);
    return 2;
}

platform::ProcessHandle FindProcessByPath(const std::string& exePath) {
    for (const platform::ProcessEntry& entry : platform::FindProcessesByExe(exePath)) {
        platform::ProcessHandle process = platform::ProcessHandle::Open(entry.pid);
        if (process.valid()) return process;
    }
    return {};
}

}  // namespace vantric::service
