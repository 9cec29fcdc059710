/*
 * Starts a program in the session the chooser supplies: it spawns it with that session's
 * environment, uid and gid, then hands the child's handle to a detached thread that waits for it
 * to end.
 */
#include "service/core/emulators/program_launcher.h"

#include <cstring>
#include <memory>
#include <thread>

#include "base/log.h"
#include "platform/process/spawn.h"
#include "platform/sync/named_thread.h"

namespace vantric::service {

bool SessionProgramLauncher::Start(const ProgramStart& start) {
    // An unset chooser counts as no session.
    const std::optional<platform::SessionInfo> session = session_ ? session_() : std::nullopt;
    if (!session) {
        VLOG_INFO("emulators", "no desktop session: %s is not started", start.path.c_str());
        return false;
    }
    platform::SpawnOptions options;
    options.path = start.path;
    options.arguments = start.arguments;
    options.environment = session->environment;
    options.workingDirectory = start.workingDirectory;
    options.uid = session->uid;
    options.gid = session->gid;
    int error = 0;
    // Spawn reports its errno through error, which only the log message uses.
    platform::ProcessHandle child = platform::Spawn(options, &error);
    if (!child.valid()) {
        VLOG_WARN("emulators", "%s could not be started: %s", start.path.c_str(), std::strerror(error));
        return false;
    }
    // The handle is shared so that the reaper's lambda owns it after this function returns.
    auto process = std::make_shared<platform::ProcessHandle>(std::move(child));
    std::thread reaper = platform::StartThread("program reaper", [process] { process->Wait(-1); });
    // Without a thread the start still counts as successful; the child is just not waited for.
    if (reaper.joinable()) {
        reaper.detach();
    } else {
        VLOG_WARN("emulators", "no thread to reap %s when it ends", start.path.c_str());
    }
    return true;
}

}  // namespace vantric::service
