// The service's controls on Linux: SIGTERM and SIGINT are the STOP control, a readable
// session-monitor descriptor the SESSIONCHANGE control. One thread waits for them and
// calls the handler; the signals are blocked in every thread (call BlockStopSignals before
// any thread starts).
#pragma once

#include <functional>
#include <thread>

#include "platform/sync/event.h"

namespace vantric::platform {

enum class ServiceControl { Stop, SessionChange };

// Blocks SIGTERM and SIGINT in the calling thread (and threads it starts later).
bool BlockStopSignals();

// Waits in the calling thread until SIGTERM or SIGINT arrives (blocked with BlockStopSignals
// first) and returns that signal.
int WaitForStopSignal();

class ControlDispatcher {
public:
    using Handler = std::function<void(ServiceControl)>;
    ControlDispatcher() = default;
    ~ControlDispatcher();
    ControlDispatcher(const ControlDispatcher&) = delete;
    ControlDispatcher& operator=(const ControlDispatcher&) = delete;

    // sessionChangeFd may be -1; acknowledge is called after it was readable, and the
    // SessionChange control follows only when it answers true.
    bool Start(Handler handler, int sessionChangeFd, std::function<bool()> acknowledge);
    void Stop();

private:
    void Run();

    Handler handler_;
    std::function<bool()> acknowledge_;
    int signalFd_ = -1;
    int sessionFd_ = -1;
    Event quit_{true, false};
    std::thread thread_;
};

}  // namespace vantric::platform
