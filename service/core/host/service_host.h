// The service host: the program's entry (install, uninstall, run), ServiceMain,
// RunService, the control handler and the start-up order of InitializeService.
#pragma once

#include "platform/service/control_signals.h"
#include "service/core/host/service_parts.h"

namespace vantric::service {

struct ServiceRuntime;

// The program entry. "install" / "uninstall" (any case) print their console line and
// return 0; anything else runs the service in the foreground and returns 0 after a
// normal stop, 2 when the start failed.
int ServiceEntry(int argc, char** argv, ServiceParts parts = {});

// Runs the service until it stops; the result is the process's exit code.
int ServiceMain(ServiceRuntime& runtime);
int RunService(ServiceRuntime& runtime);
// 0 success, 1 failure (the data-channel library, the phone port or the pipe).
int InitializeService(ServiceRuntime& runtime);
void ServiceControlHandler(ServiceRuntime& runtime, platform::ServiceControl control);

}  // namespace vantric::service
