/*
 * Reads the command line and either manages the service unit or runs the service. Stop signals are
 * blocked before anything else. After that, "install" or "uninstall" (any letter case) goes to the
 * platform unit helpers, which report the step that failed and its errno. These two paths print a
 * message and return 0 or 1. Any other argument, or none, tracks "open" and builds the runtime,
 * which lasts as long as the process. The attach hook then runs, and control passes to
 * ServiceMain.
 */
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/runtime_config.h"
#include "platform/process/exe_path.h"
#include "platform/service/control_signals.h"
#include "platform/service/event_log.h"
#include "platform/service/unit_install.h"
#include "service/core/host/service_host.h"
#include "service/core/host/service_runtime.h"

namespace vantric::service {
namespace {

// The exit code when either setup verb fails; success returns 0.
constexpr int kSetupFailed = 1;

int Install(ServiceParts& parts) {
    parts.modules->TrackEvent("install");
    const std::string unitDir = RuntimeConfig::Get().unitDir;
    const std::string exe = platform::ExePath();
    // When the path cannot be read and errno is still 0, ENOENT is used, so the message always
    // names an error.
    if (exe.empty()) {
        std::printf("cannot install the service: this program's own path cannot be read (%s)\n",
                    std::strerror(errno ? errno : ENOENT));
        return kSetupFailed;
    }
    // failedStep names the step that failed, and r.error holds its errno; None means the unit was
    // written.
    const platform::UnitResult r = platform::InstallUnit(unitDir, exe);
    const char* why = std::strerror(r.error);
    switch (r.failedStep) {
        case platform::UnitStep::None: std::printf("Service installed successfully\n"); return 0;
        case platform::UnitStep::Exists:
            std::printf("the service is installed already: a unit already exists in %s\n", unitDir.c_str());
            break;
        case platform::UnitStep::BadPath:
            std::printf("cannot install the service: its path %s holds a control character, which a unit "
                        "cannot name\n",
                        exe.c_str());
            break;
        case platform::UnitStep::Folder:
            std::printf("cannot install the service: the unit folder %s cannot be made or written (%s)\n",
                        unitDir.c_str(), why);
            break;
        // Any other failed step is reported against the unit file's own path.
        default:
            std::printf("cannot install the service: %s cannot be written (%s)\n", platform::UnitPath(unitDir).c_str(),
                        why);
            break;
    }
    return kSetupFailed;
}

int Uninstall(ServiceParts& parts) {
    parts.modules->TrackEvent("uninstall");
    const std::string unitDir = RuntimeConfig::Get().unitDir;
    const platform::UnitResult r = platform::UninstallUnit(unitDir);
    const char* why = std::strerror(r.error);
    switch (r.failedStep) {
        case platform::UnitStep::None: std::printf("Service deleted successfully\n"); return 0;
        // Having no unit to remove still counts as a failure and returns 1.
        case platform::UnitStep::Absent:
            std::printf("the service is not installed: no unit in %s\n", unitDir.c_str());
            break;
        case platform::UnitStep::Folder:
            std::printf("cannot uninstall the service: the unit folder %s cannot be read (%s)\n", unitDir.c_str(), why);
            break;
        default:
            std::printf("cannot uninstall the service: %s cannot be removed (%s)\n",
                        platform::UnitPath(unitDir).c_str(), why);
            break;
    }
    return kSetupFailed;
}

}  // namespace

// The verb is copied because strcasecmp needs a null-terminated string, which a string_view may
// not be. For example, "Install" and "UNINSTALL" both match.
bool IsSetupVerb(std::string_view verb) {
    const std::string word(verb);
    return strcasecmp(word.c_str(), "install") == 0 || strcasecmp(word.c_str(), "uninstall") == 0;
}

int ServiceEntry(int argc, char** argv, ServiceParts parts, RuntimeAttach attach) {
    // Before any thread starts, so every thread leaves the stop signals to the control thread.
    if (!platform::BlockStopSignals()) platform::ReportServiceError("StartServiceCtrlDispatcher", errno);
    // With no argument the verb is empty, which is not a setup verb, so the service runs.
    const char* verb = argc > 1 ? argv[1] : "";
    // IsSetupVerb has already matched one of the two words, so anything other than "install" here
    // is "uninstall".
    if (IsSetupVerb(verb)) return strcasecmp(verb, "install") == 0 ? Install(parts) : Uninstall(parts);
    parts.modules->TrackEvent("open");
    // The runtime lives until the process ends, held by a static so it is never taken for a
    // leak: detached threads may still use it.
    static ServiceRuntime* const runtime = new ServiceRuntime(std::move(parts));
    // attach defaults to an empty std::function, hence the test. It runs before ServiceMain, so
    // the parts see the runtime before the start-up.
    if (attach) attach(*runtime);
    return ServiceMain(*runtime);
}

}  // namespace vantric::service
