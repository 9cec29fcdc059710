// What ends the projector from outside: SIGTERM or SIGINT (the service's stop) and the end
// of the service that started it (a crash included). Each calls the mode's quit, which ends
// the projector as its own quit would.
//
// Threads: the stop-signal thread and the service watch call `quit`.
#pragma once

#include <functional>

#include "platform/service/control_signals.h"
#include "projector/service_watch.h"

namespace vantric::projector {

class QuitSources {
public:
    // False when the service that started the projector has already ended.
    bool Start(const std::function<void()>& quit);

private:
    platform::ControlDispatcher stopSignals_;
    ServiceWatch service_;
};

}  // namespace vantric::projector
