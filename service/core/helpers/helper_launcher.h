// Starting the helper programs (QuorelCapture, QuorelPlayer) from the service's folder in
// the user's desktop session, as the session user with the session's environment, and
// keeping exactly one copy of each per session. Copies are matched by full executable
// path, never by name alone.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/process/process_handle.h"
#include "platform/session/session_provider.h"

namespace vantric::service {

inline constexpr char kCaptureHelperName[] = "QuorelCapture";
inline constexpr char kProjectorName[] = "QuorelPlayer";

// The last projector started (in pipe mode the remote-desktop host talks to it).
struct ProjectorProcess {
    pid_t pid = 0;
    platform::ProcessHandle process;
};

class HelperLauncher {
public:
    // helperFolder: where the helper programs lie (the service's own folder).
    HelperLauncher(platform::SessionProvider& sessions, std::string helperFolder);

    std::string HelperPath(const char* name) const { return folder_ + "/" + name; }

    // The running or newly started capture helper of the chosen session (Active or
    // Online), or an invalid handle when there is no session or the start failed.
    platform::ProcessHandle LaunchCaptureHelper();
    // 1 when the projector already runs in the chosen session (Active or Online), 0 when
    // there is no such session or the start failed, else 2 with `info` filled.
    int LaunchMediaProjector(const std::vector<std::string>& arguments, ProjectorProcess& info);

    // The copy kept in the session (the lowest pid); every other copy of that program, in
    // this session or another, is terminated. 0 when none runs.
    pid_t FindProcessInSession(const platform::SessionInfo& session, const std::string& exePath);
    // Kills the process when it still runs that program.
    bool TerminateProcess(pid_t pid, const std::string& exePath);

    // The lock around projector launches and the last projector's information.
    std::mutex& projectorLock() { return projectorLock_; }

private:
    platform::ProcessHandle Start(const platform::SessionInfo& session, const std::string& path,
                                  const std::vector<std::string>& arguments);

    platform::SessionProvider& sessions_;
    std::string folder_;
    std::mutex projectorLock_;
};

// The first process whose executable path is `exePath`, or an invalid handle.
platform::ProcessHandle FindProcessByPath(const std::string& exePath);

}  // namespace vantric::service
