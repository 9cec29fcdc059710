// The service host: the program's entry (install, uninstall, run), ServiceMain,
// RunService, the control handler and the start-up order of InitializeService.
#pragma once

#include <functional>
#include <string_view>

#include "platform/service/control_signals.h"
#include "service/core/ports/service_parts.h"

namespace vantric::service {

struct ServiceRuntime;

// Set at the end of a successful start when a desktop app made it and waits for it.
inline constexpr char kServiceReadyEventName[] = "Global\\quorel_service_ready";

// Called once with the runtime, before the start-up: the assembled service keeps it so
// that its parts reach the runtime's objects (pipe, UI messenger, settings, phone link).
using RuntimeAttach = std::function<void(ServiceRuntime&)>;

// The program entry. "install" / "uninstall" (any case) write or remove the systemd unit,
// print what happened and return 0, or 1 when it could not be done; anything else runs the
// service in the foreground and returns 0 after a normal stop, 2 when the start failed.
int ServiceEntry(int argc, char** argv, ServiceParts parts = {}, RuntimeAttach attach = {});

// "install" or "uninstall", in any letter case.
bool IsSetupVerb(std::string_view verb);

// Runs the service until it stops; the result is the process's exit code.
int ServiceMain(ServiceRuntime& runtime);
int RunService(ServiceRuntime& runtime);
// 0 success, 1 failure (the data-channel library, the phone port or the pipe).
int InitializeService(ServiceRuntime& runtime);
void ServiceControlHandler(ServiceRuntime& runtime, platform::ServiceControl control);

}  // namespace vantric::service
