/*
 * Keeps the last reported service status under a lock and turns each report into systemd-style
 * notify lines. Report edits the shared status and copies it under the lock, then sends the copy
 * once the lock is released. ReReport sends the current state again.
 */
#include "service/core/host/service_status.h"

#include <string>

namespace vantric::service {

void ServiceStatusReporter::Report(ServiceState state, uint32_t waitHint) {
    ServiceStatus status;
    {
        std::lock_guard guard(lock_);
        status_.currentState = state;
        status_.exitCode = 0;
        status_.waitHint = waitHint;
        // While starting, no controls are accepted. Every other state accepts stop and session
        // change.
        status_.controlsAccepted = state == ServiceState::StartPending ? 0 : kAcceptStop | kAcceptSessionChange;
        const bool pending = state == ServiceState::StartPending || state == ServiceState::StopPending;
        // Only pending states take a checkpoint, and each takes the next number. Other states
        // report 0 but leave the counter as it is.
        status_.checkPoint = pending ? nextCheckPoint_++ : 0;
        status = status_;
    }
    // Sending after the lock is released means a slow notifier never blocks other reports.
    Send(status);
}

void ServiceStatusReporter::ReReport() {
    ServiceState state;
    {
        std::lock_guard guard(lock_);
        state = status_.currentState;
    }
    // This goes through Report, so a pending state gets a new checkpoint and the wait hint is
    // reset to 0.
    Report(state, 0);
}

ServiceStatus ServiceStatusReporter::Current() const {
    std::lock_guard guard(lock_);
    return status_;
}

void ServiceStatusReporter::Send(const ServiceStatus& status) {
    std::string lines;
    switch (status.currentState) {
        case ServiceState::StartPending: lines = "STATUS=Starting\n"; break;
        // Only Running sends READY=1, and StopPending adds STOPPING=1.
        case ServiceState::Running: lines = "READY=1\nSTATUS=Running\n"; break;
        case ServiceState::StopPending: lines = "STOPPING=1\nSTATUS=Stopping\n"; break;
        case ServiceState::Stopped: lines = "STATUS=Stopped\n"; break;
    }
    notifier_.Notify(lines);
}

}  // namespace vantric::service
