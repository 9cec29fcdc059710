// Making sure the service runs before the desktop app talks to it: when its pipe is not
// there, the prerequisite checker (QuorelPrecheck beside the program) is run with the rights
// it needs, and the app waits for the service's ready event. Both waits are bounded.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/process/process_handle.h"

namespace vantric::app {

inline constexpr char kServiceReadyEvent[] = "Global\\quorel_service_ready";
inline constexpr char kCheckerName[] = "QuorelPrecheck";

// Starts the checker; an invalid handle when it cannot start (logged).
class CheckerRunner {
public:
    virtual ~CheckerRunner() = default;
    virtual platform::ProcessHandle Start(const std::string& checkerPath) = 0;
};

// Through pkexec where polkit is installed, which asks for the administrator's consent;
// without it the service must be installed by an administrator, which is reported. As root
// nothing is started (no one would be asked), which is reported too.
class ElevatingCheckerRunner : public CheckerRunner {
public:
    platform::ProcessHandle Start(const std::string& checkerPath) override;
};

struct ServiceCheckOptions {
    std::string checkerPath;
    // The first run of the checker adds firewall rules and waits for them: minutes, not seconds.
    int checkerWaitMs = 180000;
    int readyWaitMs = 60000;

    // The checker beside the program; the bounds from QUOREL_CHECKER_WAIT_MS and
    // QUOREL_SERVICE_READY_WAIT_MS when set.
    static ServiceCheckOptions ForProgramIn(const std::string& programFolder);
};

enum class ServiceCheck {
    Running,     // the pipe was there
    Ready,       // the ready event came
    NotReady,    // a wait ran out; start-up goes on
    NotStarted,  // the checker could not be started: nothing was waited for
};

ServiceCheck EnsureServiceRunning(CheckerRunner& runner, const ServiceCheckOptions& options);

// Whether the service's pipe accepts a connection now.
bool ServicePipePresent();

// Why the service's pipe is missing, for the user's next step.
enum class ServiceAbsence {
    NotInstalled,  // no systemd unit of the service: an administrator installs it
    Stopped,       // its unit is installed: the service is to be started
};
ServiceAbsence WhyServiceIsAbsent();

// Whether the service's folder holds no runtime folder of this user: the service does not
// run, or serves another user's session or none, so this user's programs can neither serve
// nor be served.
bool UserRuntimeFolderMissing();
// The language key that tells such a user why: the service is not installed, not running,
// or does not serve this user's session.
const char16_t* UnservedUserTextKey();

}  // namespace vantric::app
