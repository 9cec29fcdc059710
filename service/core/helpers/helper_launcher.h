// Starting the helper programs (QuorelCapture, QuorelPlayer) from the service's folder in
// the user's desktop session, as the session user with the session's environment and the
// runtime folders passed explicitly, and keeping exactly one copy of each. Only the copy this
// launcher started is kept, known by its pidfd, user and display; it is ended when the session
// moves to another user or display. Another copy counts as this service's when it runs from
// the same path and serves the same runtime folder; copies of other installations (another
// runtime folder) are never touched.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/process/process_handle.h"
#include "platform/process/process_scan.h"
#include "platform/session/session_provider.h"
#include "service/core/helpers/served_session_log.h"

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
    // helperFolder: where the helper programs lie (the service's own folder);
    // serviceRuntimeDir: the service's runtime folder.
    HelperLauncher(platform::SessionProvider& sessions, std::string helperFolder, std::string serviceRuntimeDir);

    std::string HelperPath(const char* name) const { return folder_ + "/" + name; }

    // The running or newly started capture helper of the chosen session (Active or
    // Online), or an invalid handle when there is no session or the start failed. The
    // launcher reaps the helpers it started; the handle only watches. The served session
    // is logged whenever it changes.
    platform::ProcessHandle LaunchCaptureHelper();
    // 1 when the projector this launcher started runs in the chosen session (Active or
    // Online), 0 when there is no such session or the start failed, else 2 with `info` filled.
    int LaunchMediaProjector(const std::vector<std::string>& arguments, ProjectorProcess& info);

    // Terminates every copy of the program that serves this launcher's runtime folder, except
    // `own` (the copy this launcher started, 0 for none).
    void EndStrayCopies(const std::string& exePath, pid_t own);
    // Service stop: asks the capture helper this launcher started to end, then kills it
    // when it is still there after a while.
    void EndCaptureHelper();
    // Service stop: the same for the projector this launcher started last.
    void EndMediaProjector();
    // Kills the process when it still runs that program.
    bool TerminateProcess(pid_t pid, const std::string& exePath);

    // The lock around projector launches and the last projector's information.
    std::mutex& projectorLock() { return projectorLock_; }

private:
    // A copy this launcher started: the child's handle, the user it runs as and its display.
    struct OwnCopy {
        platform::ProcessHandle process;
        uid_t uid = 0;
        std::string display;
    };

    platform::ProcessHandle Start(const platform::SessionInfo& session, const std::string& path,
                                  const std::vector<std::string>& arguments, std::vector<std::string> extraEnvironment);
    // The pid of the own copy while it runs as the session's user on its display; an ended
    // copy is reaped and one of another user or display is ended. 0 when there is none.
    pid_t OwnCopyOf(OwnCopy& copy, const platform::SessionInfo& session, const std::string& exePath);
    // Whether a process of the program serves this launcher's runtime folder, by the folder
    // its environment names or, without one, the default folder of its user.
    bool ServesThisService(const platform::ProcessEntry& entry) const;
    // Starts the program in the session and keeps it as the own copy; a watching handle on
    // it, or an invalid one.
    platform::ProcessHandle StartOwnCopy(OwnCopy& copy, const platform::SessionInfo& session, const std::string& path,
                                         const std::vector<std::string>& arguments,
                                         std::vector<std::string> extraEnvironment);
    // SIGTERM, then SIGKILL when the copy is still there after a while; under ownLock_.
    void EndOwnCopy(OwnCopy& copy, const char* what);

    platform::SessionProvider& sessions_;
    std::string folder_;
    std::string runtimeDir_;
    std::mutex projectorLock_;
    std::mutex ownLock_;
    OwnCopy ownCapture_;
    OwnCopy ownProjector_;
    ServedSessionLog served_;  // under ownLock_
};

}  // namespace vantric::service
