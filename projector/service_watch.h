// The service that started the projector (QUOREL_SERVICE_PID): the projector ends when it
// ends, also when it was killed and could not tell the projector to quit. The service's
// process is watched by pidfd; it is taken for the service only while it is still this
// process's parent, so a reused id is never watched.
//
// Threads: one watching thread ("service watch") calls onEnd once, when the service ends.
#pragma once

#include <functional>
#include <thread>

#include "platform/process/process_handle.h"
#include "platform/sync/event.h"

namespace vantric::projector {

class ServiceWatch {
public:
    ServiceWatch() = default;
    ~ServiceWatch();
    ServiceWatch(const ServiceWatch&) = delete;
    ServiceWatch& operator=(const ServiceWatch&) = delete;

    // Starts watching the service named in the environment; nothing is watched when none is
    // named (started by hand). False when the named service has already ended.
    bool Start(std::function<void()> onEnd);
    void Stop();

private:
    void Run();

    std::function<void()> onEnd_;
    platform::ProcessHandle service_;
    platform::Event quit_{true, false};
    std::thread thread_;
};

}  // namespace vantric::projector
