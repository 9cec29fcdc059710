#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "base/runtime_config.h"
#include "platform/process/exe_path.h"
#include "platform/service/control_signals.h"
#include "platform/service/event_log.h"
#include "platform/service/unit_install.h"
#include "platform/service/win32_error.h"
#include "service/core/host/service_host.h"
#include "service/core/host/service_runtime.h"

namespace vantric::service {
namespace {

void Install(ServiceParts& parts) {
    parts.modules->TrackEvent("install");
    const std::string exe = platform::ExePath();
    if (exe.empty()) {
        std::printf("Cannot install service (%d)\n", platform::Win32ErrorFromErrno(errno ? errno : ENOENT));
        return;
    }
    const platform::UnitResult r = platform::InstallUnit(RuntimeConfig::Get().unitDir, exe);
    if (r.ok()) {
        std::printf("Service installed successfully\n");
    } else if (r.failedStep == platform::UnitStep::OpenManager) {
        std::printf("OpenSCManager failed (%d)\n", r.win32Error);
    } else {
        std::printf("CreateService failed (%d)\n", r.win32Error);
    }
}

void Uninstall(ServiceParts& parts) {
    parts.modules->TrackEvent("uninstall");
    const platform::UnitResult r = platform::UninstallUnit(RuntimeConfig::Get().unitDir);
    switch (r.failedStep) {
        case platform::UnitStep::None:
            std::printf("Service deleted successfully\n");
            return;
        case platform::UnitStep::OpenManager:
            std::printf("OpenSCManager failed (%d)\n", r.win32Error);
            return;
        case platform::UnitStep::Open:
            std::printf("OpenService failed (%d)\n", r.win32Error);
            return;
        case platform::UnitStep::Create:
        case platform::UnitStep::Delete:
            std::printf("DeleteService failed (%d)\n", r.win32Error);
            return;
    }
}

}  // namespace

int ServiceEntry(int argc, char** argv, ServiceParts parts, RuntimeAttach attach) {
    // Before any thread starts, so every thread leaves the stop signals to the control thread.
    if (!platform::BlockStopSignals()) platform::ReportServiceError("StartServiceCtrlDispatcher", errno);
    const char* verb = argc > 1 ? argv[1] : "";
    if (strcasecmp(verb, "install") == 0) {
        Install(parts);
        return 0;
    }
    if (strcasecmp(verb, "uninstall") == 0) {
        Uninstall(parts);
        return 0;
    }
    parts.modules->TrackEvent("open");
    // The runtime lives until the process ends, held by a static so it is never taken for a
    // leak: detached threads may still use it.
    static ServiceRuntime* const runtime = new ServiceRuntime(std::move(parts));
    if (attach) attach(*runtime);
    return ServiceMain(*runtime);
}

}  // namespace vantric::service
