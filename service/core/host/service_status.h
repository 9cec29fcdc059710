// The service's status as the service manager sees it: the state machine of start-up and
// stop, the check-point counter, and the controls. Every report goes out as an sd_notify
// notice (READY=1 when running, STOPPING=1 when stopping, STATUS= always).
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/service/control_signals.h"
#include "platform/service/service_notifier.h"

namespace vantric::service {

enum class ServiceState : uint32_t { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4 };

inline constexpr uint32_t kServiceOwnProcess = 16;
inline constexpr uint32_t kAcceptStop = 0x1;
inline constexpr uint32_t kAcceptSessionChange = 0x80;

struct ServiceStatus {
    uint32_t serviceType = kServiceOwnProcess;
    ServiceState currentState = ServiceState::Stopped;
    uint32_t controlsAccepted = 0;
    uint32_t exitCode = 0;
    uint32_t checkPoint = 0;
    uint32_t waitHint = 0;
};

class ServiceStatusReporter {
public:
    explicit ServiceStatusReporter(platform::ServiceNotifier notifier) : notifier_(std::move(notifier)) {}

    // Reports a state: pending states take the next check point, RUNNING and STOPPED 0;
    // START_PENDING accepts no controls, every other state STOP and SESSIONCHANGE.
    void Report(ServiceState state, uint32_t waitHint);
    // Re-reports the current state (exit code and wait hint cleared).
    void ReReport();
    ServiceStatus Current() const;

private:
    void Send(const ServiceStatus& status);

    platform::ServiceNotifier notifier_;
    mutable std::mutex lock_;
    ServiceStatus status_;
    uint32_t nextCheckPoint_ = 1;
};

}  // namespace vantric::service
